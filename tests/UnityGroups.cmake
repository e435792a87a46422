# The test files compiled together, one compiler run a group (see
# kiln_unity_tests in CMakeLists.txt). Every file listed was checked to compile
# beside the others of its group; a file in no group compiles alone, as every
# new test file does until someone adds it to a group and builds it there.

set(kiln_unity_audio_tests_0
  audio/AudioEmitterTest.cpp
  audio/AudioGroupTest.cpp
  audio/AudioOggTest.cpp
  audio/AudioQueueTest.cpp
  audio/AudioSoundTest.cpp
  audio/AudioSystemTest.cpp
  audio/AudioThreadTest.cpp
  audio/AudioVoiceTest.cpp
)
set(kiln_unity_audio_tests_1
  audio/MixerApiTest.cpp
  audio/MixerDeviceTest.cpp
  audio/MixerRenderTest.cpp
  audio/WavTest.cpp
)
set(kiln_unity_audio_tests_groups 0 1)

set(kiln_unity_core_tests_0
  core/ArrayTest.cpp
  core/BuiltinArgsTest.cpp
  core/CStreamTest.cpp
  core/ConsoleTest.cpp
  core/ContainersTest.cpp
  core/DigestTest.cpp
  core/GCResetTest.cpp
  core/GCStressTest.cpp
)
set(kiln_unity_core_tests_1
  core/HashMapTest.cpp
  core/JSConvertTest.cpp
  core/MemoryManagerTest.cpp
  core/NumberTextTest.cpp
  core/ProfilerTest.cpp
  core/RandomTest.cpp
  core/ThreadTest.cpp
  core/TimingTest.cpp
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
)
set(kiln_unity_data_tests_1
  data/DsListTest.cpp
  data/DsMapTest.cpp
  data/DsPoolTest.cpp
  data/DsSecureTest.cpp
  data/DsTextTest.cpp
  data/FileOpsTest.cpp
  data/FileSandboxTest.cpp
  data/FileSlotsTest.cpp
)
set(kiln_unity_data_tests_2
  data/FileSystemTest.cpp
  data/IniFileTest.cpp
  data/ZipTest.cpp
)
set(kiln_unity_data_tests_groups 0 1 2)

set(kiln_unity_datafile_tests_0
  datafile/AssetWritersTest.cpp
  datafile/ChunkWritersTest.cpp
  datafile/PackDumpTest.cpp
  datafile/PageEncodersTest.cpp
  datafile/ShaderWriterTest.cpp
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
)
set(kiln_unity_game_tests_1
  game/SharedScriptsTest.cpp
  game/TitleScreenTest.cpp
  game/WallTest.cpp
)
set(kiln_unity_game_tests_groups 0 1)

set(kiln_unity_graphics_tests_0
  graphics/ColourTest.cpp
  graphics/DebugImagesTest.cpp
  graphics/DebugOverlayTest.cpp
  graphics/DisplayTest.cpp
  graphics/DrawPrimitivesTest.cpp
  graphics/FontFileTest.cpp
  graphics/FontLoadTest.cpp
  graphics/FontMutationTest.cpp
)
set(kiln_unity_graphics_tests_1
  graphics/FrameDrawTest.cpp
  graphics/GLDeviceTest.cpp
  graphics/GPUStateBuiltinsTest.cpp
  graphics/GPUStateTest.cpp
  graphics/MatrixTest.cpp
  graphics/ShaderTranslateTest.cpp
  graphics/SurfaceTest.cpp
  graphics/TextDrawTest.cpp
)
set(kiln_unity_graphics_tests_2
  graphics/TextFrameTest.cpp
  graphics/TextPixelTest.cpp
  graphics/TextSplitTest.cpp
  graphics/TexturePageDrawTest.cpp
  graphics/TextureTest.cpp
  graphics/VertexBuilderTest.cpp
  graphics/VertexFormatTest.cpp
  graphics/WindowViewsTest.cpp
)
set(kiln_unity_graphics_tests_groups 0 1 2)

set(kiln_unity_host_tests_0
  host/HostAudioTest.cpp
  host/HostCalendarTest.cpp
  host/HostDialogTest.cpp
  host/HostEventsTest.cpp
  host/HostFileTest.cpp
  host/HostInputTest.cpp
  host/HostJoystickTest.cpp
  host/HostPathsTest.cpp
)
set(kiln_unity_host_tests_groups 0)

set(kiln_unity_image_tests_0
  image/BitmapTest.cpp
  image/GifBuiltinsTest.cpp
  image/GifRecordTest.cpp
  image/ImageDecodeTest.cpp
  image/ImageFileTest.cpp
  image/ImageMutationTest.cpp
  image/NeuQuantTest.cpp
  image/TexturePageTest.cpp
)
set(kiln_unity_image_tests_groups 0)

set(kiln_unity_input_tests_0
  input/DialogTest.cpp
  input/GamepadBuiltinsTest.cpp
  input/GamepadMappingTest.cpp
  input/IOStateTest.cpp
  input/InputRecordTest.cpp
  input/VirtualKeysTest.cpp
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
)
set(kiln_unity_platform_tests_groups 0)

set(kiln_unity_runner_tests_0
  runner/AtRenameTest.cpp
  runner/BytecodeRunTest.cpp
  runner/ChunkReadersTest.cpp
  runner/CodeFixupsTest.cpp
  runner/CommandLineTest.cpp
  runner/DialogLinkTest.cpp
  runner/ErrorReportTest.cpp
  runner/FrameTimingTest.cpp
)
set(kiln_unity_runner_tests_1
  runner/GameFileTest.cpp
  runner/GamepadRunTest.cpp
  runner/GlobalVariablesTest.cpp
  runner/HeaderOptionsTest.cpp
  runner/HighScoreTest.cpp
  runner/InstanceRefTest.cpp
  runner/MainWindowTest.cpp
  runner/ModuleRegistrationTest.cpp
)
set(kiln_unity_runner_tests_2
  runner/ProgramPathsTest.cpp
  runner/RestartStateTest.cpp
  runner/RunLifecycleTest.cpp
  runner/RunTraceTest.cpp
  runner/TextureChunksTest.cpp
)
set(kiln_unity_runner_tests_groups 0 1 2)

set(kiln_unity_script_tests_0
  script/ArrayBuiltinsTest.cpp
  script/ArrayOpsTest.cpp
  script/Base64Test.cpp
  script/DateTest.cpp
  script/DebugSessionTest.cpp
  script/MathBuiltinsTest.cpp
  script/MethodTest.cpp
  script/NameTablesTest.cpp
)
set(kiln_unity_script_tests_1
  script/ProfilerCallTest.cpp
  script/RegistrationTest.cpp
  script/RuntimeErrorTest.cpp
  script/ScriptTest.cpp
  script/StringBuiltinsTest.cpp
  script/StringOpsTest.cpp
  script/UTF8Test.cpp
  script/VMBufferTest.cpp
)
set(kiln_unity_script_tests_2
  script/VMCompareTest.cpp
  script/VMDisassembleTest.cpp
  script/VMExtendedTest.cpp
  script/VMFastPathTest.cpp
  script/VMJavaScriptTest.cpp
  script/VMLineTableTest.cpp
  script/VMListingTest.cpp
  script/VMOperatorsTest.cpp
)
set(kiln_unity_script_tests_3
  script/VMTestUtil.cpp
  script/VMWithTest.cpp
  script/ValueHelpersTest.cpp
  script/VariableAccessTest.cpp
  script/WithStateTest.cpp
)
set(kiln_unity_script_tests_groups 0 1 2 3)

set(kiln_unity_sequences_tests_0
  sequences/AnimCurveBuiltinsTest.cpp
  sequences/AnimCurveLoadTest.cpp
  sequences/AnimCurveTest.cpp
  sequences/KeyframeTest.cpp
  sequences/SequenceBaseTest.cpp
  sequences/SequenceRoomTest.cpp
  sequences/SequenceTest.cpp
  sequences/TrackTest.cpp
)
set(kiln_unity_sequences_tests_groups 0)

set(kiln_unity_sprites_tests_0
  sprites/AssetLookupTest.cpp
  sprites/AssetMutationTest.cpp
  sprites/BackgroundTest.cpp
  sprites/BackgroundTextureTest.cpp
  sprites/NineSliceDrawTest.cpp
  sprites/NineSliceGeometryTest.cpp
  sprites/NineSliceTest.cpp
  sprites/SpriteDrawTest.cpp
)
set(kiln_unity_sprites_tests_1
  sprites/SpriteLoadTest.cpp
  sprites/SpriteMaskTest.cpp
  sprites/SpriteTableTest.cpp
  sprites/TagsTest.cpp
  sprites/skeleton/SkelAnimationTest.cpp
  sprites/skeleton/SkelBoundsClipTest.cpp
  sprites/skeleton/SkelPoseTest.cpp
  sprites/skeleton/SkelReadTest.cpp
)
set(kiln_unity_sprites_tests_2
  sprites/skeleton/SkeletonInstanceTest.cpp
  sprites/skeleton/SkeletonSpriteTest.cpp
)
set(kiln_unity_sprites_tests_groups 0 1 2)

set(kiln_unity_world_tests_0
  world/AsyncEventTest.cpp
  world/BytecodeEventTest.cpp
  world/CameraBuiltinsTest.cpp
  world/CameraTest.cpp
  world/CollisionTreeTest.cpp
  world/DialogEventTest.cpp
  world/EventNamesTest.cpp
  world/GeometryBuiltinsTest.cpp
)
set(kiln_unity_world_tests_1
  world/InstanceCollisionTest.cpp
  world/InstanceTest.cpp
  world/InstanceVariablesTest.cpp
  world/LayerBuiltinsTest.cpp
  world/LayerCollectorTest.cpp
  world/LayerLoadTest.cpp
  world/LifecycleTest.cpp
  world/ObjectTest.cpp
)
set(kiln_unity_world_tests_2
  world/PathTest.cpp
  world/PerformEventTest.cpp
  world/RTreeTest.cpp
  world/RoomAnimationTest.cpp
  world/RoomCommandsTest.cpp
  world/RoomInstancesTest.cpp
  world/RoomLayersTest.cpp
  world/RoomLoadTest.cpp
)
set(kiln_unity_world_tests_3
  world/RoomMutationTest.cpp
  world/RoomTableTest.cpp
  world/RunningRoomTest.cpp
  world/SpriteDrawHooksTest.cpp
  world/ViewUpdateTest.cpp
)
set(kiln_unity_world_tests_groups 0 1 2 3)
