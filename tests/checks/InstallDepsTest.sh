#!/usr/bin/env bash
# scripts/install-deps.sh with stand-ins for dpkg, apt-get and sudo on the
# PATH: a package is missing, and another package manager holds the lock for
# the first tries. The script must wait for it (saying so), give apt-get its
# lock time-out, and fail with apt's message once the wait is over.
set -uo pipefail
PROJECT=$1
WORK=$2
failures=0

rm -rf "$WORK"
mkdir -p "$WORK/bin"
# One package is missing.
cat >"$WORK/bin/dpkg" <<'STUB'
#!/usr/bin/env bash
[ "$2" = lua5.4 ] && exit 1
exit 0
STUB
# apt-get: fails on the lock while the file "busy" counts down.
cat >"$WORK/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$STUB_DIR/apt-calls"
left=$(cat "$STUB_DIR/busy")
if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$STUB_DIR/busy"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    exit 100
fi
exit 0
STUB
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$WORK/bin/sudo"
printf '#!/usr/bin/env bash\nexit 0\n' >"$WORK/bin/sleep"
chmod +x "$WORK/bin/"*

run() {  # run BUSY WAIT: the script's output in $output, its status in $status
    echo "$1" >"$WORK/busy"
    : >"$WORK/apt-calls"
    output=$(STUB_DIR="$WORK" PATH="$WORK/bin:$PATH" KILN_APT_LOCK_WAIT=$2 bash "$PROJECT/scripts/install-deps.sh" 2>&1)
    status=$?
}
fail() { echo "FAIL: $*"; echo "$output"; failures=$((failures + 1)); }

# The lock is let go after two tries: the run waits, says so, and installs.
run 2 600
[ $status -eq 0 ] || fail "exit $status while the lock was only held for a while"
[[ "$output" == *"waiting for it"* ]] || fail "no word of the wait"
[ "$(grep -c '^-o DPkg::Lock::Timeout=600 update' "$WORK/apt-calls")" -eq 3 ] || fail "update not tried again: $(cat "$WORK/apt-calls")"
grep -q '^-o DPkg::Lock::Timeout=600 install .*lua5.4' "$WORK/apt-calls" || fail "no install with the lock time-out: $(cat "$WORK/apt-calls")"

# A lock held past the wait: apt's own message, and its failure.
run 5 0
[ $status -eq 100 ] || fail "exit $status, not apt's 100, when the lock never came free"
[[ "$output" == *"Could not get lock"* ]] || fail "apt's message was lost"

[ $failures -eq 0 ] && echo "install-deps: all cases pass"
exit $((failures > 0))
