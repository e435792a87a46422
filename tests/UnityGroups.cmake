# The test files compiled together, one compiler run a group (see
# kiln_unity_tests in CMakeLists.txt). Every file listed was checked to compile
# beside the others of its group; a file in no group compiles alone, as every
# new test file does until someone adds it to a group and builds it there.
# A file that joins a group keeps its helpers, fixtures and using-declarations
# in a namespace of its own inside its anonymous one (`namespace {` then
# `namespace <file>_test {`, e.g. vm_call_test): the anonymous namespace is
# one for the whole group, and two files' helpers of one name there would
# clash or, with other parameters, quietly become overloads. Up to 16 files a
# group: a group of 16 cost about a tenth less than two of eight (measured on
# both builds). The world and sprites tests, whose every file keeps its
# helpers so, compile in groups of up to 32; elsewhere some files still keep
# helpers of the same name in the bare anonymous namespace, which keeps their
# groups apart.

set(kiln_unity_audio_tests_0
  audio/AudioEmitterTest.cpp
  audio/AudioGroupTest.cpp
  audio/AudioOggTest.cpp
  audio/AudioQueueTest.cpp
  audio/AudioSoundTest.cpp
  audio/AudioSystemTest.cpp
  audio/AudioThreadTest.cpp
  audio/AudioVoiceTest.cpp
  audio/MixerApiTest.cpp
  audio/MixerDeviceTest.cpp
  audio/MixerRenderTest.cpp
  audio/WavTest.cpp
  audio/SequenceAudioTrackTest.cpp
)
set(kiln_unity_audio_tests_groups 0)

set(kiln_unity_core_tests_0
  core/ArrayTest.cpp
  core/BuiltinArgsTest.cpp
  core/CStreamTest.cpp
  core/ConsoleTest.cpp
  core/ContainersTest.cpp
  core/DigestTest.cpp
  core/GCResetTest.cpp
  core/GCStressTest.cpp
  core/HashMapTest.cpp
  core/JSConvertTest.cpp
  core/MemoryManagerTest.cpp
  core/NumberTextTest.cpp
)
set(kiln_unity_core_tests_1
  core/ProfilerTest.cpp
  core/RandomTest.cpp
  core/ThreadTest.cpp
  core/TimingTest.cpp
  core/ObjectModelTest.cpp
  core/SupportTest.cpp
  core/TypeBuiltinsTest.cpp
  core/GCTest.cpp
  core/ObjectTest.cpp
  core/RValueBinaryTest.cpp
  core/RValueTest.cpp
)
set(kiln_unity_core_tests_groups 0 1)

set(kiln_unity_data_tests_0
  data/BufferBuiltinsTest.cpp
  data/BufferBulkTest.cpp
  data/BufferFileTest.cpp
  data/BufferMutationTest.cpp
  data/BufferTest.cpp
  data/DsBuiltinsTest.cpp
  data/DsCollectorTest.cpp
  data/DsGridTest.cpp
  data/DsListTest.cpp
  data/DsMapTest.cpp
)
set(kiln_unity_data_tests_1
  data/DsPoolTest.cpp
  data/DsSecureTest.cpp
  data/DsTextTest.cpp
  data/FileOpsTest.cpp
  data/FileSandboxTest.cpp
  data/FileSlotsTest.cpp
  data/FileSystemTest.cpp
  data/IniFileTest.cpp
  data/ZipTest.cpp
  data/JsonTest.cpp
)
set(kiln_unity_data_tests_groups 0 1)

set(kiln_unity_datafile_tests_0
  datafile/AssetWritersTest.cpp
  datafile/ChunkWritersTest.cpp
  datafile/PackDumpTest.cpp
  datafile/PageEncodersTest.cpp
  datafile/ShaderWriterTest.cpp
  datafile/DataFileWriterTest.cpp
)
set(kiln_unity_datafile_tests_groups 0)

set(kiln_unity_game_tests_0
  game/ControllerPlayTest.cpp
  game/ControllerStartTest.cpp
  game/FeedbackTest.cpp
  game/GameLinkTest.cpp
  game/HudTest.cpp
  game/MarkerTest.cpp
  game/PortalTest.cpp
  game/ScreenshotTest.cpp
  game/SharedScriptsTest.cpp
  game/TitleScreenTest.cpp
  game/WallTest.cpp
)
set(kiln_unity_game_tests_groups 0)

set(kiln_unity_graphics_tests_0
  graphics/ColourTest.cpp
  graphics/DebugImagesTest.cpp
  graphics/DebugOverlayTest.cpp
  graphics/DisplayTest.cpp
  graphics/SurfaceBufferTest.cpp
  graphics/DrawPrimitivesTest.cpp
  graphics/FontFileTest.cpp
  graphics/FontLoadTest.cpp
  graphics/FontMutationTest.cpp
  graphics/GLDeviceTest.cpp
  graphics/GPUStateBuiltinsTest.cpp
  graphics/GPUStateTest.cpp
  graphics/MatrixTest.cpp
  graphics/ShaderTranslateTest.cpp
  graphics/SurfaceTest.cpp
)
set(kiln_unity_graphics_tests_1
  graphics/TextFrameTest.cpp
  graphics/TextPixelTest.cpp
  graphics/TextSplitTest.cpp
  graphics/TexturePageDrawTest.cpp
  graphics/TextureTest.cpp
  graphics/VertexBuilderTest.cpp
  graphics/VertexFormatTest.cpp
  graphics/WindowViewsTest.cpp
  graphics/FramePixelTest.cpp
  graphics/MatrixBuiltinsTest.cpp
  graphics/DrawBuiltinsTest.cpp
  graphics/ShaderTest.cpp
  graphics/VertexBufferPixelTest.cpp
  graphics/VertexBufferTest.cpp
  graphics/GifBuiltinsTest.cpp
)
set(kiln_unity_graphics_tests_groups 0 1)

set(kiln_unity_host_tests_0
  host/HostAudioTest.cpp
  host/HostCalendarTest.cpp
  host/HostDialogTest.cpp
  host/HostEventsTest.cpp
  host/HostFileTest.cpp
  host/HostInputTest.cpp
  host/HostJoystickTest.cpp
  host/HostMemoryTest.cpp
  host/HostPathsTest.cpp
  host/HostRandomTest.cpp
)
set(kiln_unity_host_tests_groups 0)

set(kiln_unity_image_tests_0
  image/BitmapTest.cpp
  image/GifRecordTest.cpp
  image/ImageDecodeTest.cpp
  image/ImageFileTest.cpp
  image/ImageMutationTest.cpp
  image/NeuQuantTest.cpp
  image/TexturePageTest.cpp
)
set(kiln_unity_image_tests_groups 0)

set(kiln_unity_input_tests_0
  input/GamepadBuiltinsTest.cpp
  input/GamepadMappingTest.cpp
  input/IOStateTest.cpp
  input/InputRecordTest.cpp
  input/VirtualKeysTest.cpp
  input/GamepadTest.cpp
  input/InteractionBuiltinsTest.cpp
)
set(kiln_unity_input_tests_groups 0)

set(kiln_unity_net_tests_0
  net/DebugLinkTest.cpp
  net/NetworkBuiltinsTest.cpp
  net/NetworkRunTest.cpp
  net/ProfilerLinkTest.cpp
  net/SocketFramesTest.cpp
  net/WebSocketClientTest.cpp
  net/WebSocketFramesTest.cpp
  net/WebSocketTlsTest.cpp
  net/NetworkMutationTest.cpp
  net/ReliableUdpTest.cpp
  net/SocketServerTest.cpp
  net/WebSocketServerTest.cpp
  net/HttpTest.cpp
  net/SocketStreamTest.cpp
)
set(kiln_unity_net_tests_groups 0)

set(kiln_unity_pack_tests_0
  pack/GameCheckTest.cpp
  pack/GameCodeTableTest.cpp
  pack/GameDataLoadTest.cpp
  pack/GamePackRunTest.cpp
  pack/GamePicturesTest.cpp
)
set(kiln_unity_pack_tests_groups 0)

set(kiln_unity_particles_tests_0
  particles/ParticleBuiltinsTest.cpp
  particles/ParticleEmitTest.cpp
  particles/ParticleRoomTest.cpp
  particles/ParticleTypeTest.cpp
  particles/ParticleUpdateTest.cpp
  particles/LegacyEffectRunTest.cpp
  particles/ParticleDrawTest.cpp
  particles/ParticleShapeTest.cpp
  particles/LegacyEffectTest.cpp
)
set(kiln_unity_particles_tests_groups 0)

set(kiln_unity_platform_tests_0
  platform/HashBuiltinsTest.cpp
  platform/OSTest.cpp
  platform/OpenURLTest.cpp
  platform/PlatformBuiltinsTest.cpp
  platform/RunnerInterfaceTest.cpp
  platform/VideoPlaybackTest.cpp
  platform/VideoTest.cpp
  platform/ExtensionLifecycleTest.cpp
  platform/ExtensionPackageTest.cpp
  platform/NativeLibraryTest.cpp
)
set(kiln_unity_platform_tests_groups 0)

set(kiln_unity_runner_tests_0
  runner/AtRenameTest.cpp
  runner/BytecodeRunTest.cpp
  runner/ChunkReadersTest.cpp
  runner/CodeFixupsTest.cpp
  runner/CommandLineTest.cpp
  runner/ErrorReportTest.cpp
  runner/FrameTimingTest.cpp
  runner/GameFileTest.cpp
  runner/GamepadRunTest.cpp
  runner/GlobalVariablesTest.cpp
  runner/HeaderOptionsTest.cpp
  runner/HighScoreTest.cpp
  runner/InstanceRefTest.cpp
)
set(kiln_unity_runner_tests_1
  runner/MainWindowTest.cpp
  runner/ModuleRegistrationTest.cpp
  runner/ProgramPathsTest.cpp
  runner/RestartStateTest.cpp
  runner/RunLifecycleTest.cpp
  runner/RunTraceTest.cpp
  runner/TextureChunksTest.cpp
  runner/ProfilerReportTest.cpp
  runner/VariableBuiltinsTest.cpp
  runner/VideoRunTest.cpp
  runner/WindowBuiltinsTest.cpp
  runner/GameFileMutationTest.cpp
  runner/GameSaveTest.cpp
  runner/StepTest.cpp
)
set(kiln_unity_runner_tests_groups 0 1)

set(kiln_unity_script_tests_0
  script/ArrayBuiltinsTest.cpp
  script/ArrayOpsTest.cpp
  script/Base64Test.cpp
  script/DateTest.cpp
  script/DebugSessionTest.cpp
  script/MathBuiltinsTest.cpp
  script/MethodTest.cpp
  script/NameTablesTest.cpp
  script/ProfilerCallTest.cpp
  script/RegistrationTest.cpp
  script/RuntimeErrorTest.cpp
  script/ScriptTest.cpp
  script/StringBuiltinsTest.cpp
)
set(kiln_unity_script_tests_1
  script/StringOpsTest.cpp
  script/UTF8Test.cpp
  script/VMBufferTest.cpp
  script/VMCompareTest.cpp
  script/VMDisassembleTest.cpp
  script/VMExtendedTest.cpp
  script/VMFastPathTest.cpp
  script/VMJavaScriptTest.cpp
  script/VMLineTableTest.cpp
  script/VMListingTest.cpp
  script/VMOperatorsTest.cpp
  script/VMTestUtil.cpp
  script/VMWithTest.cpp
)
set(kiln_unity_script_tests_2
  script/ValueHelpersTest.cpp
  script/VariableAccessTest.cpp
  script/WithStateTest.cpp
  script/FunctionTableTest.cpp
  script/VMStackTypesTest.cpp
  script/MethodValueTest.cpp
  script/VMCallTest.cpp
  script/VMLoopCallTest.cpp
  script/VMStackTest.cpp
  script/VMTryTest.cpp
  script/VMVariablesTest.cpp
)
set(kiln_unity_script_tests_groups 0 1 2)

set(kiln_unity_sequences_tests_0
  sequences/AnimCurveBuiltinsTest.cpp
  sequences/AnimCurveLoadTest.cpp
  sequences/AnimCurveTest.cpp
  sequences/KeyframeTest.cpp
  sequences/SequenceBaseTest.cpp
  sequences/SequenceRoomTest.cpp
  sequences/SequenceTest.cpp
  sequences/TrackTest.cpp
  sequences/SequenceLoadTest.cpp
  sequences/SequencePlayTest.cpp
  sequences/TrackPathKeyTest.cpp
  sequences/SequenceBuiltinsTest.cpp
  sequences/SequenceViewsTest.cpp
)
set(kiln_unity_sequences_tests_groups 0)

set(kiln_unity_sprites_tests_0
  sprites/AssetMutationTest.cpp
  sprites/BackgroundTest.cpp
  sprites/BackgroundTextureTest.cpp
  sprites/NineSliceDrawTest.cpp
  sprites/NineSliceGeometryTest.cpp
  sprites/NineSliceTest.cpp
  sprites/SpriteDrawTest.cpp
  sprites/SpriteLoadTest.cpp
  sprites/SpriteMaskTest.cpp
  sprites/SpriteTableTest.cpp
  sprites/TagsTest.cpp
  sprites/skeleton/SkelAnimationTest.cpp
  sprites/skeleton/SkelBoundsClipTest.cpp
  sprites/skeleton/SkelPoseTest.cpp
  sprites/skeleton/SkelReadTest.cpp
  sprites/skeleton/SkeletonInstanceTest.cpp
  sprites/skeleton/SkeletonSpriteTest.cpp
  sprites/SpriteAddTest.cpp
  sprites/SpriteCollideTest.cpp
  sprites/SpritePixelTest.cpp
  sprites/skeleton/SkeletonAttachTest.cpp
  sprites/skeleton/SkeletonDrawTest.cpp
  sprites/SpriteFramesTest.cpp
  sprites/skeleton/SkeletonPixelTest.cpp
  sprites/VectorDrawTest.cpp
  sprites/VectorLoadTest.cpp
  sprites/SpriteBuiltinsTest.cpp
  sprites/SpriteInfoBuiltinsTest.cpp
  sprites/SpriteFontTest.cpp
  sprites/TextDrawTest.cpp
  sprites/SpriteCollideAgreementTest.cpp
)
set(kiln_unity_sprites_tests_groups 0)

set(kiln_unity_world_tests_0
  world/AssetLookupTest.cpp
  world/AsyncEventTest.cpp
  world/BytecodeEventTest.cpp
  world/CameraBuiltinsTest.cpp
  world/CameraTest.cpp
  world/CollisionTreeTest.cpp
  world/DialogEventTest.cpp
  world/EventNamesTest.cpp
  world/GeometryBuiltinsTest.cpp
  world/InstanceCollisionTest.cpp
  world/InstanceTest.cpp
  world/InstanceVariablesTest.cpp
  world/LayerBuiltinsTest.cpp
  world/LayerCollectorTest.cpp
  world/LayerLoadTest.cpp
  world/LifecycleTest.cpp
  world/ObjectTest.cpp
  world/PathTest.cpp
  world/PerformEventTest.cpp
  world/RTreeTest.cpp
  world/RoomAnimationTest.cpp
  world/RoomCommandsTest.cpp
  world/RoomInstancesTest.cpp
  world/RoomLayersTest.cpp
  world/RoomLoadTest.cpp
  world/RoomMutationTest.cpp
  world/RoomTableTest.cpp
  world/RunningRoomTest.cpp
  world/SpriteDrawHooksTest.cpp
  world/ViewUpdateTest.cpp
  world/FrameDrawTest.cpp
  world/GestureTest.cpp
)
set(kiln_unity_world_tests_1
  world/LayerManagerTest.cpp
  world/SequenceDrawRecordingTest.cpp
  world/ObjectBuiltinsTest.cpp
  world/PathBuiltinsTest.cpp
  world/RoomDrawTest.cpp
  world/SequenceDrawPixelTest.cpp
  world/SkeletonCollisionTest.cpp
  world/TimeLineTest.cpp
  world/BufferAsyncTest.cpp
  world/CollisionPassTest.cpp
  world/CollisionQueryTest.cpp
  world/EffectBuiltinsTest.cpp
  world/EffectInfoTest.cpp
  world/EffectRunTest.cpp
  world/GestureEventsTest.cpp
  world/InstanceBuiltinsTest.cpp
  world/LayerSequenceBuiltinsTest.cpp
  world/LayerTileBuiltinsTest.cpp
  world/MotionBuiltinsTest.cpp
  world/MotionGridTest.cpp
  world/MotionPlanningTest.cpp
  world/RoomBuiltinsTest.cpp
  world/RoomChangeTest.cpp
  world/SequenceStepTest.cpp
  world/SequenceTracksTest.cpp
  world/SkeletonBuiltinsTest.cpp
  world/TileDrawTest.cpp
  world/PhysicsJointRunTest.cpp
  world/PhysicsRunTest.cpp
  world/SoftParticleBuiltinsTest.cpp
)
set(kiln_unity_world_tests_groups 0 1)

set(kiln_unity_physics_tests_0
  physics/PhysicsJointWorldTest.cpp
  physics/ParticleBindingTest.cpp
  physics/ParticleSystemTest.cpp
  physics/PhysicsDebugDrawTest.cpp
  physics/PhysicsWorldTest.cpp
)
set(kiln_unity_physics_tests_groups 0)
