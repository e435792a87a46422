// The writers of every module's state, one a module, each defined in its
// module's file (beside the state it writes) and listed in the start-up
// file. A pass of the restart loop must leave each module's state as the
// first pass left it; these writers are how that is checked.
#pragma once
#include "host/HostStates.h"
#include "host/StateFields.h"

// audio
void ALCdevice_WriteState(StateFields& out);
// Groups run in alphabetical order, and inside each group writers are in byte order of their
// names, so an underscore sorts after letters (AudioVoice before Audio, VM_Exec after VMStack); a
// new writer goes where that order puts it.
void ALContext_WriteState(StateFields& out);
void ALu_WriteState(StateFields& out);
void AudioEmitter_WriteState(StateFields& out);
void AudioGroup_WriteState(StateFields& out);
void AudioOgg_WriteState(StateFields& out);
void AudioSound_WriteState(StateFields& out);
void AudioVoice_WriteState(StateFields& out);
void Audio_WriteState(StateFields& out);

// core
void Array_WriteState(StateFields& out);
// Every writer has the same shape, taking only the StateFields to fill and returning nothing, so
// any of them can be called the same way from one list.
void BuiltinArgs_WriteState(StateFields& out);
void Console_WriteState(StateFields& out);
void ErrorShow_WriteState(StateFields& out);
void GC_WriteState(StateFields& out);
void GameChunk_WriteState(StateFields& out);
void GameRules_WriteState(StateFields& out);
void JSException_WriteState(StateFields& out);
void JSObject_WriteState(StateFields& out);
void MemoryManager_WriteState(StateFields& out);
void ObjectPool_WriteState(StateFields& out);
void Profiler_WriteState(StateFields& out);
void RValueOps_WriteState(StateFields& out);
void RValueText_WriteState(StateFields& out);
void RValue_WriteState(StateFields& out);
void Random_WriteState(StateFields& out);
void ScriptRef_WriteState(StateFields& out);
void StructClass_WriteState(StateFields& out);
void Thread_WriteState(StateFields& out);
void Timing_WriteState(StateFields& out);
void VTObject_WriteState(StateFields& out);

// data
void AsyncRequest_WriteState(StateFields& out);
void BufferAsync_WriteState(StateFields& out);
void BufferTable_WriteState(StateFields& out);
void DsMap_WriteState(StateFields& out);
void DsPool_WriteState(StateFields& out);
void FileSandbox_WriteState(StateFields& out);
void FileSlots_WriteState(StateFields& out);
void FileSystem_WriteState(StateFields& out);
void IniFile_WriteState(StateFields& out);

// graphics
void D3DTexture_WriteState(StateFields& out);
void DebugOverlay_WriteState(StateFields& out);
void DrawBuiltins_WriteState(StateFields& out);
void DrawState_WriteState(StateFields& out);
void Draw_WriteState(StateFields& out);
void FontFreeType_WriteState(StateFields& out);
void FontTable_WriteState(StateFields& out);
void FrameDraw_WriteState(StateFields& out);
void GPUState_WriteState(StateFields& out);
void GraphicsDisplay_WriteState(StateFields& out);
void GraphicsFunctions_WriteState(StateFields& out);
void GraphicsTexture_WriteState(StateFields& out);
void GraphicsView_WriteState(StateFields& out);
void Lights_WriteState(StateFields& out);
void MatrixBuiltins_WriteState(StateFields& out);
void RenderTarget_WriteState(StateFields& out);
void ShaderObject_WriteState(StateFields& out);
void ShaderTranslate_WriteState(StateFields& out);
void Shader_WriteState(StateFields& out);
void StateManager_WriteState(StateFields& out);
void Surface_WriteState(StateFields& out);
void Text_WriteState(StateFields& out);
void TextureGroup_WriteState(StateFields& out);
void VertexBuffer_WriteState(StateFields& out);
void VertexBuilder_WriteState(StateFields& out);
void VertexFormat_WriteState(StateFields& out);
void WindowViews_WriteState(StateFields& out);

// image
void GifRecord_WriteState(StateFields& out);
void ImageDecode_WriteState(StateFields& out);
void PngRead_WriteState(StateFields& out);

// input
void GamepadMapping_WriteState(StateFields& out);
void Gamepad_WriteState(StateFields& out);
void GestureBuiltins_WriteState(StateFields& out);
void IO_WriteState(StateFields& out);
void InputRaw_WriteState(StateFields& out);
void InputRecord_WriteState(StateFields& out);
void InputServices_WriteState(StateFields& out);
void InteractionBuiltins_WriteState(StateFields& out);
void VirtualKeys_WriteState(StateFields& out);

// net
void DebugLink_WriteState(StateFields& out);
void Http_WriteState(StateFields& out);
void ReliableUdp_WriteState(StateFields& out);
void SocketLayer_WriteState(StateFields& out);
void SocketTable_WriteState(StateFields& out);

// particles
void ParticleSystem_WriteState(StateFields& out);

// physics
void PhysicsFixture_WriteState(StateFields& out);
void PhysicsJoint_WriteState(StateFields& out);

// platform
void ExtensionPackage_WriteState(StateFields& out);
void Extension_WriteState(StateFields& out);
void NativeLibrary_WriteState(StateFields& out);
void OS_WriteState(StateFields& out);
void OpenURL_WriteState(StateFields& out);
void PlatformStubs_WriteState(StateFields& out);
void RunnerInterface_WriteState(StateFields& out);
void Video_WriteState(StateFields& out);

// runner
void CodeFixups_WriteState(StateFields& out);
void CommandLine_WriteState(StateFields& out);
void DebugSession_WriteState(StateFields& out);
void Dialog_WriteState(StateFields& out);
void Entry_WriteState(StateFields& out);
void ErrorReport_WriteState(StateFields& out);
void FrameLoop_WriteState(StateFields& out);
void GameFile_WriteState(StateFields& out);
void GameSave_WriteState(StateFields& out);
void Header_WriteState(StateFields& out);
void HighScore_WriteState(StateFields& out);
void Language_WriteState(StateFields& out);
void MainWindow_WriteState(StateFields& out);
void Options_WriteState(StateFields& out);
void ProgramPaths_WriteState(StateFields& out);
void Runner_WriteState(StateFields& out);
void Splash_WriteState(StateFields& out);
void Step_WriteState(StateFields& out);
void TextureChunks_WriteState(StateFields& out);
void Window_WriteState(StateFields& out);

// script
void BuiltinVariable_WriteState(StateFields& out);
void Code_WriteState(StateFields& out);
void Date_WriteState(StateFields& out);
void DebugBuiltins_WriteState(StateFields& out);
void Function_WriteState(StateFields& out);
void RuntimeError_WriteState(StateFields& out);
void Script_WriteState(StateFields& out);
void VMBreakpoints_WriteState(StateFields& out);
void VMCall_WriteState(StateFields& out);
void VMDisassemble_WriteState(StateFields& out);
void VMExtended_WriteState(StateFields& out);
void VMLineTable_WriteState(StateFields& out);
void VMStack_WriteState(StateFields& out);
void VM_Exec_WriteState(StateFields& out);
void VariableAccess_WriteState(StateFields& out);
void Variable_WriteState(StateFields& out);
void WithState_WriteState(StateFields& out);

// sequences
void AnimCurve_WriteState(StateFields& out);
void Keyframe_WriteState(StateFields& out);
void SequenceBase_WriteState(StateFields& out);
void SequenceManager_WriteState(StateFields& out);
void SequencePlay_WriteState(StateFields& out);
void Sequence_WriteState(StateFields& out);
void Track_WriteState(StateFields& out);

// sprites
void Background_WriteState(StateFields& out);
void NineSlice_WriteState(StateFields& out);
void SkelSkeleton_WriteState(StateFields& out);
void SkeletonAttach_WriteState(StateFields& out);
void SkeletonDraw_WriteState(StateFields& out);
void SkeletonInstance_WriteState(StateFields& out);
void SkeletonSprite_WriteState(StateFields& out);
void SpriteDraw_WriteState(StateFields& out);
void SpriteTable_WriteState(StateFields& out);
void Tags_WriteState(StateFields& out);
void TextDraw_WriteState(StateFields& out);
void VectorDraw_WriteState(StateFields& out);

// world
void AsyncEvent_WriteState(StateFields& out);
void CameraManager_WriteState(StateFields& out);
void CollisionPass_WriteState(StateFields& out);
void CollisionTree_WriteState(StateFields& out);
void EffectBuiltins_WriteState(StateFields& out);
void EffectInfo_WriteState(StateFields& out);
void EffectObjects_WriteState(StateFields& out);
void EffectsManager_WriteState(StateFields& out);
void EventNames_WriteState(StateFields& out);
void Event_WriteState(StateFields& out);
void GestureEvents_WriteState(StateFields& out);
void Gesture_WriteState(StateFields& out);
void Instance_WriteState(StateFields& out);
void LayerLoad_WriteState(StateFields& out);
void LayerManager_WriteState(StateFields& out);
void LayerTilemapBuiltins_WriteState(StateFields& out);
void Layer_WriteState(StateFields& out);
void MotionGrid_WriteState(StateFields& out);
void MotionPlanning_WriteState(StateFields& out);
void ObjectLists_WriteState(StateFields& out);
void Object_WriteState(StateFields& out);
void PathBuiltins_WriteState(StateFields& out);
void Path_WriteState(StateFields& out);
void RoomDraw_WriteState(StateFields& out);
void RoomTable_WriteState(StateFields& out);
void RunCommand_WriteState(StateFields& out);
void SaveGame_WriteState(StateFields& out);
void SequenceDraw_WriteState(StateFields& out);
void StepEvents_WriteState(StateFields& out);
void TimeLine_WriteState(StateFields& out);
void ViewUpdate_WriteState(StateFields& out);
void World_WriteState(StateFields& out);
