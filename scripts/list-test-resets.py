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

Prints one line per place and the count of distinct helpers; -q prints the
count only.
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
    callers = [p for p, s in src_texts.items() if p.endswith(".cpp") and p not in definers and call.search(s)]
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

helpers = set()
for kind, where, helper, what in places:
    helpers.add((where.split(":")[0], helper))
if "-q" not in sys.argv:
    for place in places:
        print("%-6s %s %s: %s" % place)
print("%d places in %d helpers" % (len(places), len(helpers)))
