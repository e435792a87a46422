#!/usr/bin/env python3
"""Lists the places where tests put a module's state back by hand instead of
through the module's own reset (the one the start-up file calls between runs).

Two kinds are listed:

  export  a reset a module exports that nothing of the runtime calls but its
          own file: only tests call it, so it is a reset written for tests;
  assign  a fixture's TearDown (or a helper named Reset*, Clear*, Restore*,
          ...) that writes a fixed value (a literal, a default-made value, a
          memset or a clear()) into a module's variable (a g_ name the runtime
          defines); in a SetUp only default-made values, memsets and clears
          count (another value there is the test's own condition).

A fixture that saves a module's value and writes the saved value back, or
that sets a condition of its own test (a value the module does not start
from), is not a reset and is not listed.

  scripts/list-test-resets.py [-q]

A place that is no reset of this kind is kept apart with its reason (the
table KEPT below): state the Parts keep for the whole process, which the
start-up file must leave alone, so a test that changed it puts it back; a
TearDown undoing a condition its own tests set by hand; a fixture playing a
step of the runner's own run. The rest are hand resets still to be replaced
by the module's own reset.

Prints one line per place, grouped by reason, and the counts; -q prints the
counts only.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SRC = os.path.join(ROOT, "src")
TESTS = os.path.join(ROOT, "tests")
START_UP = os.path.join(SRC, "runner", "StartUp.cpp")


def files(root, suffixes):
    for d, _, names in os.walk(root):
        for n in sorted(names):
            if n.endswith(suffixes):
                yield os.path.join(d, n)


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


src_texts = {p: read(p) for p in files(SRC, (".cpp", ".h"))}
test_texts = {p: read(p) for p in files(TESTS, (".cpp", ".h"))}
rel = lambda p: os.path.relpath(p, ROOT)

# ---------------------------------------------------------------- exports
RESET_NAME = r"[A-Z][A-Za-z0-9]*_(?:Reset|Clear|Forget|Wipe)[A-Za-z0-9]*"
declared = set()
for p, s in src_texts.items():
    if p.endswith(".h"):
        declared.update(re.findall(r"^\s*void\s+(" + RESET_NAME + r")\s*\(\s*\)\s*;", s, re.M))

places = []
for name in sorted(declared):
    call = re.compile(r"\b" + name + r"\s*\(")
    definers = [p for p, s in src_texts.items() if p.endswith(".cpp") and re.search(r"\bvoid\s+" + name + r"\s*\(\s*\)\s*\{?\s*$|\bvoid\s+" + name + r"\s*\(\s*\)\s*\{", s, re.M)]
    # A call in its own file beside the definition (a shutdown or a clear
    # that uses it) makes it the runtime's reset too.
    callers = [p for p, s in src_texts.items() if p.endswith(".cpp") and len(call.findall(s)) > (p in definers)]
    in_tests = [p for p, s in test_texts.items() if call.search(s)]
    if definers and not callers and in_tests:
        places.append(("export", rel(definers[0]), name, ", ".join(sorted(rel(p) for p in in_tests))))

# ---------------------------------------------------------------- assignments
module_vars = set()
for p, s in src_texts.items():
    if p.endswith(".cpp"):
        module_vars.update(re.findall(r"^[A-Za-z_][\w:<>, ]*?\b(g_\w+)\s*(?:=|\{|;)", s, re.M))

HELPER = re.compile(
    r"\b(?:void|bool)\s+((?:\w+::)?(?:SetUp|TearDown|SetUpTestSuite|TearDownTestSuite|Reset\w*|Clear\w*|"
    r"Restore\w*|Fresh\w*|Forget\w*|Wipe\w*|BeginRun|EndRun|ShutDown\w*))\s*\([^)]*\)\s*(?:const\s*)?(?:override\s*)?\{")
ASSIGN = re.compile(r"\b(g_\w+)((?:(?:\.|->)\w+|\[[^\]]*\])*)\s*=(?!=)\s*([^;]*);")
FIXED = re.compile(
    r"^(?:-?[0-9][0-9.xXa-fA-FeE+u]*[fFuUlL]*|true|false|nullptr|\{\}|[A-Z][A-Z0-9_]+|[\w:]+(?:<[^>]*>)?(?:\{\}|\(\))|"
    r"RValue_Undefined\(\))$")
DEFAULT_MADE = re.compile(r"^(?:\{\}|[\w:]+(?:<[^>]*>)?(?:\{\}|\(\)))$")
CLEAR = re.compile(r"\b(g_\w+)((?:(?:\.|->)\w+)*)\s*\.\s*clear\(\)")
MEMSET = re.compile(r"memset\(\s*&?(g_\w+)")

for p, s in sorted(test_texts.items()):
    test_defined = set(re.findall(r"^\s*(?:static\s+|inline\s+)?[A-Za-z_][\w:<>, *&]*?\b(g_\w+)\s*(?:=|\{|;|\[)", s, re.M))
    for m in HELPER.finditer(s):
        i = j = m.end()
        depth = 1
        while j < len(s) and depth:
            depth += {"{": 1, "}": -1}.get(s[j], 0)
            j += 1
        body = s[i:j]
        found = []
        # What a set-up writes is the test's own condition unless it is the
        # default-made value of the variable's type.
        setting_up = m.group(1).split("::")[-1] in ("SetUp", "SetUpTestSuite", "BeginRun")
        for a in ASSIGN.finditer(body):
            value = a.group(3).strip()
            if setting_up and not DEFAULT_MADE.match(value):
                continue
            if a.group(1) in module_vars and a.group(1) not in test_defined and FIXED.match(value):
                found.append((a.start(), a.group(1) + a.group(2) + " = " + a.group(3).strip()))
        for a in CLEAR.finditer(body):
            if a.group(1) in module_vars and a.group(1) not in test_defined:
                found.append((a.start(), a.group(1) + a.group(2) + ".clear()"))
        for a in MEMSET.finditer(body):
            if a.group(1) in module_vars:
                found.append((a.start(), "memset " + a.group(1)))
        for at, what in sorted(found):
            places.append(("assign", "%s:%d" % (rel(p), s.count("\n", 0, i + at) + 1), m.group(1), what))

# Places that are not hand resets, by reason: (file, helper or None for any,
# what the place writes or the export's name, by prefix) -> reason.
PROCESS = "process"
OWN = "own"
PLAYS = "plays"
REASONS = {
    PROCESS: "state the Parts keep for the whole process (the start-up file must leave it alone)",
    OWN: "a TearDown undoing a condition the tests themselves set by hand",
    PLAYS: "the fixture plays a step of the runner's own run",
    None: "hand resets to replace by the module's own reset",
}
KEPT = [
    # The allowed lists grow while the game runs and live for the process.
    ("src/data/FileSandbox.cpp", None, "LoadSave_ClearAllowedPaths", PROCESS),
    # A header without a game speed keeps the one an earlier load read.
    ("tests/runner/HeaderOptionsTest.cpp", "TearDown", "g_GameSpeed", PROCESS),
    # A restart keeps the device open and the listener as it is.
    ("tests/audio/AudioTestUtil.h", "SetUp", "g_AudioEmitterState.listener", PROCESS),
    # network_set_config values are process-wide.
    ("tests/net/NetTestUtil.h", None, "g_SocketLayerState.", PROCESS),
    # debug_event switches are process-wide.
    ("tests/runner/ErrorReportTest.cpp", None, "g_DebugBuiltinsState.vmTrace", PROCESS),
    ("tests/runner/ErrorReportTest.cpp", None, "g_VMExecState.badRefsIgnore", PROCESS),
    # Gesture settings are process-wide.
    ("tests/world/GestureFixture.h", None, "g_GestureSettingsState.settings", PROCESS),
    # The forced layer depth is process-wide, kept across rooms.
    ("tests/world/LayerBuiltinsTest.cpp", None, "g_LayerForce", PROCESS),
    # The set-up turns the audio option on for its tests.
    ("tests/audio/AudioTestUtil.h", "TearDown", "g_AudioState.", OWN),
    # Tests set their own margin.
    ("tests/core/TimingTest.cpp", None, "g_SleepMargin", OWN),
    # Tests turn the checks off.
    ("tests/data/DsTestUtil.h", None, "g_DsPoolState.checks", OWN),
    # Tests set the overlay's switches.
    ("tests/graphics/DebugOverlayTest.cpp", None, "g_DebugBuiltinsState.overlayFlags", OWN),
    ("tests/graphics/TextPixelTest.cpp", None, "g_DebugBuiltinsState.overlayFlags", OWN),
    # Tests hand the script their own arguments.
    ("tests/runner/GlobalVariablesTest.cpp", None, "g_ScriptState.arg", OWN),
    # The set-up marks a code chunk loaded.
    ("tests/script/MethodTest.cpp", None, "g_CodeState.chunkLoaded", OWN),
    # Tests switch culling and the 3D camera.
    ("tests/sprites/SpriteDrawUtil.h", None, "g_ViewState.", OWN),
    # Tests name the instance a skeleton draws for.
    ("tests/sprites/skeleton/SkeletonDrawUtil.h", None, "g_SpriteDrawState", OWN),
    ("tests/sprites/skeleton/SkeletonInstanceTest.cpp", None, "g_SpriteDrawState.instance", OWN),
    # Tests choose a room transition.
    ("tests/world/RoomBuiltinsTest.cpp", None, "g_World.globals.transitionKind", OWN),
    # The frame loop's end clears the running flag before the shutdown.
    ("tests/support/GCTestWorld.h", "ShutDownRun", "g_VTObjectState.runLoopRunning", PLAYS),
]

# The running room pointed at the test's own room.
for test in ("graphics/WindowViewsTest.cpp", "runner/GlobalVariablesTest.cpp", "script/InstanceWorld.h",
             "script/VMTestUtil.cpp", "world/CameraBuiltinsTest.cpp", "world/CameraTest.cpp", "world/InstanceTest.cpp",
             "world/InstanceVariablesTest.cpp", "world/ViewUpdateTest.cpp"):
    KEPT.append(("tests/" + test, None, "g_World.room", OWN))


used = set()


def reason_of(kind, where, helper, what):
    path = where.split(":")[0]
    # An export is kept by its own name (its place is the module's file).
    written = helper if kind == "export" else what
    for i, (file, in_helper, prefix, reason) in enumerate(KEPT):
        if kind == "export" and in_helper is not None:
            continue
        if path == file and (in_helper is None or helper.split("::")[-1] == in_helper) and written.startswith(prefix):
            used.add(i)
            return reason
    return None


quiet = "-q" in sys.argv
counts = []
for reason in (None, PROCESS, OWN, PLAYS):
    group = [p for p in places if reason_of(*p) == reason]
    helpers = {(where.split(":")[0], helper) for kind, where, helper, what in group}
    counts.append("%d places in %d helpers: %s" % (len(group), len(helpers), REASONS[reason]))
    if not quiet and group:
        print("== " + REASONS[reason])
        for place in group:
            print("%-6s %s %s: %s" % place)
all_helpers = {(where.split(":")[0], helper) for kind, where, helper, what in places}
for line in counts:
    print(line)
print("%d places in %d helpers" % (len(places), len(all_helpers)))
# A kept entry that matches no place any more is a reason nobody needs.
for i, (file, in_helper, prefix, reason) in enumerate(KEPT):
    if i not in used:
        print("kept entry matches no place: %s %s %s" % (file, in_helper or "*", prefix))
