#!/usr/bin/env bash
# Counts the hook members left in the runtime's headers: members of a struct
# or class in src/**/*.h that are function pointers ("ret (*name)(...)") or
# std::function objects, through which a module calls code it was handed
# instead of calling it by name.
#
# Counts too the plain function pointers a module keeps for a module of a
# higher layer to set: a setter declared in src/**/*.h (its name holds Set,
# Install or Register) with function-pointer parameters (a "using" alias of a
# function-pointer type, or "(*" in place), called from a .cpp file of a
# folder above the header's (the layers of scripts/check-layers.sh). Each such
# parameter counts once.
#
# Not counted, because they are no seam between the modules:
#   - the extension libraries' binary interface (platform/ExtensionInterface.h),
#     a table whose layout is fixed for the libraries built against it;
#   - rows of constant data tables that name a function per row
#     (LayerAccessor, NativeCodeEntry);
#   - function-pointer parameters of functions (but those of the setters
#     below).
#
#   scripts/count-hooks.sh [-v]
#
# Prints each total and the count per header; -v lists every member and setter.
set -euo pipefail
# KILN_CHECK_ROOT names another tree to count (the test of the checks uses it).
cd "${KILN_CHECK_ROOT:-$(dirname "$0")/..}"

VERBOSE=0
[ "${1:-}" = "-v" ] && VERBOSE=1

list=$(mktemp)
setters=$(mktemp)
trap 'rm -f "$list" "$setters"' EXIT

# One awk over every header (a process per header cost more than the reading).
find src -name '*.h' ! -path 'src/platform/ExtensionInterface.h' -print0 | sort -z |
    xargs -0 awk '
        # Each header is read from a clean state.
        FNR == 1 { inComment = 0; pending = ""; depth = 0; parens = 0; split("", kind); }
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
                        print FILENAME "\t" kind[depth] "\t" name;
                    }
                }
            }
            # Only the brackets and semicolons move the state.
            marks = line; gsub(/[^(){};]+/, "", marks);
            n = length(marks);
            for (i = 1; i <= n; i++) {
                c = substr(marks, i, 1);
                if (c == "(") parens++;
                else if (c == ")") parens--;
                else if (c == "{") { depth++; kind[depth] = pending; pending = ""; }
                else if (c == "}") { kind[depth] = ""; depth--; }
                else if (c == ";" && parens == 0) pending = "";
            }
        }' | awk -F'\t' '$2 != "LayerAccessor" && $2 != "NativeCodeEntry"' >"$list"

total=$(wc -l <"$list")
echo "hook members (function pointers in header structs): $total"
cut -f1,2 "$list" | sed 's#^src/##' | sort | uniq -c | sort -rn | awk '{ printf "  %5d  %s (%s)\n", $1, $2, $3 }'
if [ "$VERBOSE" = 1 ]; then
    sed 's#^src/##; s/\t/  /g' "$list"
fi

# The setters: header, name and the count of their function-pointer parameters.
aliases=$(grep -rhoE 'using [A-Za-z_][A-Za-z0-9_]* = [^;]*\(\*\)\(' src --include='*.h' |
    sed -E 's/using ([A-Za-z_][A-Za-z0-9_]*) =.*/\1/' | sort -u | paste -sd' ')
candidates=$(mktemp)
trap 'rm -f "$list" "$setters" "$candidates"' EXIT
{ grep -rnE '^[A-Za-z_][^(]*[ *&][A-Za-z_][A-Za-z0-9_]*(Set|Install|Register)[A-Za-z0-9_]*\(' src --include='*.h' || true; } |
    grep -v '^src/platform/ExtensionInterface.h:' | sort |
    awk -v aliases="$aliases" '
        BEGIN { n = split(aliases, a, " "); for (i = 1; i <= n; i++) alias[a[i]] = 1; }
        {
            header = $0; sub(/:.*/, "", header);
            declaration = $0; sub(/^[^:]*:[^:]*:/, "", declaration);
            name = declaration; sub(/\(.*/, "", name); sub(/.*[ *&]/, "", name);
            params = declaration; sub(/^[^(]*\(/, "", params); sub(/\)[^)]*$/, "", params);
            pointers = gsub(/\(\*/, "", params);
            m = split(params, words, /[^A-Za-z0-9_]+/);
            for (i = 1; i <= m; i++) if (words[i] in alias) pointers++;
            if (pointers > 0) print header "\t" name "\t" pointers;
        }' >"$candidates"

# Their calls from the .cpp files of folders above the header's, one pass
# over the sources. The folders bottom up, as scripts/check-layers.sh has
# them; the folders of one entry share a layer.
names=$(cut -f2 "$candidates" | sort -u | paste -sd'|')
if [ -n "$names" ]; then
    { grep -rnoE "\\b(${names})\\(" src --include='*.cpp' || true; } |
        awk -v candidates="$candidates" '
            BEGIN {
                n = split("host|core script|data|image audio input net|graphics|sequences|sprites|" \
                          "particles physics platform|world|runner|game", levels, "|");
                for (i = 1; i <= n; i++) {
                    m = split(levels[i], folders, " ");
                    for (j = 1; j <= m; j++) layer[folders[j]] = i;
                }
                while ((getline row < candidates) > 0) {
                    split(row, f, "\t");
                    header[f[2]] = f[1]; pointers[f[2]] = f[3]; order[++count] = f[2];
                }
            }
            {
                file = $0; sub(/:.*/, "", file);
                name = $0; sub(/^.*:/, "", name); sub(/\($/, "", name);
                from = file; sub(/^src\//, "", from); sub(/\/.*/, "", from);
                to = header[name]; sub(/^src\//, "", to); sub(/\/.*/, "", to);
                if ((from in layer) && (to in layer) && layer[from] > layer[to] && index(callers[name], file) == 0)
                    callers[name] = callers[name] (callers[name] == "" ? "" : " ") file;
            }
            END {
                for (i = 1; i <= count; i++) {
                    name = order[i];
                    if (callers[name] != "") print header[name] "\t" name "\t" pointers[name] "\t" callers[name];
                }
            }' >"$setters"
fi

total=$(awk -F'\t' '{ n += $3 } END { print n + 0 }' "$setters")
echo "plain function pointers set from a higher layer: $total"
awk -F'\t' '{ sub(/^src\//, "", $1); printf "  %5d  %s (%s)\n", $3, $1, $2 }' "$setters"
if [ "$VERBOSE" = 1 ]; then
    awk -F'\t' '{ sub(/^src\//, "", $1); print $1 "  " $2 "  set from " $4 }' "$setters"
fi
