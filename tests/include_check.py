#!/usr/bin/env python3
"""Fails when a unit of ours would not compile without the precompiled header.

The CI build reads the standard library, fmt and GoogleTest of every unit from a precompiled
header, which hides a unit that uses one of them without including it. Compiling every unit a
second time without the header costs more than the whole test run, so this check narrows first:

1. Each unit's include closure is worked out without compiling it: the `#include` lines of our
   own files, followed through `src/`, and the closure of each outside header once, from the
   preprocessor's own dependency list (`-M`).
2. A unit whose text, or the text of one of our headers it reaches, names something of the
   precompiled headers (`fmt::`, `TEST(`, `std::vector`, ...) while no header that declares it is
   in its closure is a suspect.
3. Each suspect is compiled without the precompiled header (`-fsyntax-only`). Only a unit that
   then fails fails the check, so a loose table costs time, never a false alarm.

Usage: include_check.py BUILD_DIR SOURCE_DIR
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

# Name pattern -> the headers that declare it (any one in the closure is enough). The bits/
# headers are where libstdc++ declares the name, reached by many public headers.
TABLE = [
    (r"\bfmt::", ["fmt/core.h", "fmt/format.h"]),
    (r"\b(TEST|TEST_F|TEST_P|EXPECT_[A-Z_]+|ASSERT_[A-Z_]+|SCOPED_TRACE|INSTANTIATE_TEST_SUITE_P)\(",
     ["gtest/gtest.h"]),
    (r"\bstd::(sort|stable_sort|find|find_if|find_if_not|any_of|all_of|none_of|count|count_if|"
     r"lower_bound|upper_bound|equal_range|binary_search|unique|reverse|remove|remove_if|"
     r"transform|min_element|max_element|minmax_element|clamp|partition|stable_partition|"
     r"nth_element|partial_sort|rotate|search|mismatch|set_difference|set_intersection|"
     r"set_union|includes|is_sorted|adjacent_find|for_each|generate|replace|replace_if|"
     r"unique_copy|copy_if|shuffle|merge|inplace_merge|ranges)\b",
     ["algorithm", "bits/stl_algo.h", "bits/ranges_algo.h"]),
    (r"\bstd::(u?int(8|16|32|64)_t|u?intptr_t|uintmax_t|intmax_t)\b",
     ["cstdint", "stdint.h", "bits/stdint-intn.h", "bits/stdint-uintn.h"]),
    (r"\bstd::filesystem\b", ["filesystem", "bits/fs_path.h", "bits/fs_fwd.h"]),
    (r"\bstd::(function|bind|invoke|reference_wrapper|ref|cref|not_fn|less|greater|equal_to|"
     r"hash|identity|mem_fn|boyer_moore_searcher)\b",
     ["functional", "bits/std_function.h", "bits/functional_hash.h", "bits/stl_function.h",
      "bits/invoke.h", "bits/refwrap.h"]),
    (r"\bstd::(map|multimap)\b", ["map", "bits/stl_map.h", "bits/stl_multimap.h"]),
    (r"\bstd::(unique_ptr|shared_ptr|weak_ptr|make_unique|make_shared|enable_shared_from_this|"
     r"allocator|addressof|align|destroy_at|construct_at|uninitialized_copy|pointer_traits)\b",
     ["memory", "bits/unique_ptr.h", "bits/shared_ptr.h", "bits/allocator.h",
      "bits/move.h", "bits/stl_construct.h", "bits/ptr_traits.h", "bits/memoryfwd.h"]),
    (r"\bstd::(optional|nullopt|make_optional|nullopt_t)\b", ["optional"]),
    (r"\bstd::(set|multiset)\b", ["set", "bits/stl_set.h", "bits/stl_multiset.h"]),
    (r"\bstd::(string|to_string|stoi|getline|basic_string|wstring|u8string)\b",
     ["string", "bits/basic_string.h", "bits/stringfwd.h"]),
    (r"\bstd::(string_view|basic_string_view)\b", ["string_view"]),
    (r"\bstd::(unordered_map|unordered_multimap)\b", ["unordered_map", "bits/unordered_map.h"]),
    (r"\bstd::(pair|make_pair|move|forward|swap|exchange|declval|as_const|in_place|"
     r"in_place_t|index_sequence|make_index_sequence|integer_sequence)\b",
     ["utility", "bits/stl_pair.h", "bits/move.h", "bits/utility.h", "type_traits"]),
    (r"\bstd::(variant|visit|get_if|holds_alternative|monostate)\b", ["variant"]),
    (r"\bstd::vector\b", ["vector", "bits/stl_vector.h"]),
]
COMPILED = [(re.compile(p), set(h)) for p, h in TABLE]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"', re.S)


def clean(text):
    return STRING.sub('""', COMMENT.sub(" ", text))


def main():
    build, source = sys.argv[1], os.path.realpath(sys.argv[2])
    src = os.path.join(source, "src")
    # The fuzz targets are compiled into the tests' replay executable under the same header.
    ours = (src + os.sep, os.path.join(source, "fuzz") + os.sep)
    commands = json.load(open(os.path.join(build, "compile_commands.json")))
    units = [c for c in commands
             if os.path.realpath(c["file"]).startswith(ours) and c["file"].endswith(".cc")]

    texts = {}
    includes = {}

    def read(path):
        if path not in texts:
            with open(path, encoding="utf-8", errors="replace") as f:
                raw = f.read()
            texts[path] = clean(raw)
            includes[path] = INCLUDE.findall(COMMENT.sub(" ", raw))
        return texts[path]

    def unit_args(command):
        args = shlex.split(command["command"])
        out, skip = [], False
        for i, a in enumerate(args):
            if skip:
                skip = False
                continue
            if a in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            if a == "-include":
                skip = True
                continue
            if a in ("-c", "-MD", "-MMD", "-Winvalid-pch") or a.startswith("-include"):
                continue
            out.append(a)
        if out and out[0].endswith("ccache"):
            out = out[1:]
        if command["file"].endswith("_test.cc") or "/testing/" in command["file"]:
            out[1:1] = ["-include", os.path.join(src, "base/testing/source_paths.h")]
        return [a for a in out if os.path.realpath(a) != os.path.realpath(command["file"])]

    # The closure of each outside header, once, from the preprocessor.
    outside = {}
    base_args = None

    def outside_closure(name):
        if name in outside:
            return outside[name]
        proc = subprocess.run(base_args + ["-M", "-x", "c++", "-"], input=f"#include <{name}>\n",
                              capture_output=True, text=True)
        found = {name}
        for path in proc.stdout.replace("\\\n", " ").split()[1:]:
            for root in ("/usr/include/c++/12/", "/usr/include/x86_64-linux-gnu/c++/12/",
                         "/usr/include/x86_64-linux-gnu/", "/usr/include/"):
                if path.startswith(root):
                    found.add(path[len(root):])
                    break
        outside[name] = found
        return found

    suspects = []
    for command in units:
        path = os.path.realpath(command["file"])
        if base_args is None:
            # Include folders and the standard; -isystem takes its folder as the next word.
            args = unit_args(command)
            base_args = [args[0]]
            i = 1
            while i < len(args):
                if args[i] == "-isystem":
                    base_args += args[i:i + 2]
                    i += 2
                    continue
                if args[i].startswith(("-I", "-std", "-D")) or args[i] == "-pthread":
                    base_args.append(args[i])
                i += 1
        seen, stack, reached = set(), [path], set()
        while stack:
            f = stack.pop()
            if f in seen:
                continue
            seen.add(f)
            read(f)
            for kind, name in includes[f]:
                local = os.path.join(src, name)
                near = os.path.join(os.path.dirname(f), name)
                if os.path.isfile(local):
                    stack.append(os.path.realpath(local))
                elif kind == '"' and os.path.isfile(near):
                    stack.append(os.path.realpath(near))
                else:
                    reached |= outside_closure(name)
        text = "\n".join(texts[f] for f in seen)
        missing = [p.pattern for p, headers in COMPILED if not (headers & reached) and p.search(text)]
        if missing:
            suspects.append((command, missing))

    def compile_alone(item):
        command, _ = item
        proc = subprocess.run(unit_args(command) + ["-fsyntax-only", command["file"]],
                              cwd=command["directory"], capture_output=True, text=True)
        return item, proc

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for (command, missing), proc in pool.map(compile_alone, suspects):
            if proc.returncode != 0:
                failed.append((command["file"], proc.stderr))
    print(f"include check: {len(units)} units, {len(suspects)} compiled alone, "
          f"{len(failed)} failed")
    for file, err in failed:
        print(f"\n{os.path.relpath(file, source)} does not compile without the precompiled "
              f"header; include what it uses:")
        print("\n".join(err.splitlines()[:12]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
