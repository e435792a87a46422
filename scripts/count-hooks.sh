#!/usr/bin/env bash
# Counts the hook members left in the runtime's headers: members of a struct
# or class in src/**/*.h that are function pointers ("ret (*name)(...)") or
# std::function objects, through which a module calls code it was handed
# instead of calling it by name.
#
# Not counted, because they are no seam between the modules:
#   - the extension libraries' binary interface (platform/ExtensionInterface.h),
#     a table whose layout is fixed for the libraries built against it;
#   - rows of constant data tables that name a function per row
#     (LayerAccessor, NativeCodeEntry);
#   - function-pointer parameters of functions.
#
#   scripts/count-hooks.sh [-v]
#
# Prints the total and the count per header; -v lists every member.
set -euo pipefail
cd "$(dirname "$0")/.."

VERBOSE=0
[ "${1:-}" = "-v" ] && VERBOSE=1

list=$(mktemp)
trap 'rm -f "$list"' EXIT

find src -name '*.h' ! -path 'src/platform/ExtensionInterface.h' | sort | while read -r header; do
    awk -v file="$header" '
        # Strip comments and string literals, then follow the braces: the
        # name of the innermost struct or class being read is kept per depth.
        {
            line = $0;
            if (inComment) { if (sub(/.*\*\//, "", line)) inComment = 0; else next; }
            gsub(/\/\*[^*]*\*+([^\/*][^*]*\*+)*\//, "", line);
            if (sub(/\/\*.*/, "", line)) inComment = 1;
            sub(/\/\/.*/, "", line);
            gsub(/"([^"\\]|\\.)*"/, "\"\"", line);
        }
        # A struct or class head opens a body at the next brace.
        match(line, /(^|[^A-Za-z0-9_])(struct|class)[ \t]+[A-Za-z_][A-Za-z0-9_]*/) && line !~ /;[ \t]*$/ {
            head = substr(line, RSTART, RLENGTH); sub(/.*(struct|class)[ \t]+/, "", head); pending = head;
        }
        {
            # A member sits directly in a struct body: depth of the body, not
            # inside a member function body or a nested brace.
            if (depth > 0 && kind[depth] != "" && parens == 0) {
                if (line ~ /^[ \t]*(static[ \t]+)?[A-Za-z_][A-Za-z0-9_:<>, \t*&]*\([ \t]*\*[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*\)[ \t]*\(/ ||
                    line ~ /^[ \t]*std::function[ \t]*</) {
                    if (line !~ /^[ \t]*(typedef|using)[ \t]/) {
                        name = line; sub(/^[^(]*\([ \t]*\*[ \t]*/, "", name); sub(/[^A-Za-z0-9_].*/, "", name);
                        if (line ~ /std::function/) { name = line; sub(/.*>[ \t]*/, "", name); sub(/[^A-Za-z0-9_].*/, "", name); }
                        print file "\t" kind[depth] "\t" name;
                    }
                }
            }
            n = length(line);
            for (i = 1; i <= n; i++) {
                c = substr(line, i, 1);
                if (c == "(") parens++;
                else if (c == ")") parens--;
                else if (c == "{") { depth++; kind[depth] = pending; pending = ""; }
                else if (c == "}") { kind[depth] = ""; depth--; }
                else if (c == ";" && parens == 0) pending = "";
            }
        }' "$header"
done | awk -F'\t' '$2 != "LayerAccessor" && $2 != "NativeCodeEntry"' >"$list"

total=$(wc -l <"$list")
echo "hook members (function pointers in header structs): $total"
cut -f1,2 "$list" | sed 's#^src/##' | sort | uniq -c | sort -rn | awk '{ printf "  %5d  %s (%s)\n", $1, $2, $3 }'
if [ "$VERBOSE" = 1 ]; then
    sed 's#^src/##; s/\t/  /g' "$list"
fi
