#!/usr/bin/env python3
"""Writes a TypeScript tree shaped like an ORM's repository for bench/warm_serve.sh.

Usage: gen_typeorm_shape.py <folder> [issues, default 960]

A `src/` of about 520 modules with bodies of 40 to 400 lines in about 80 folders (drivers per database, a query builder, an
entity manager, metadata, decorators, errors, utilities) that import each other by relative
paths, and a `test/` of one folder per reported issue, each holding a test file and an `entity/`
folder of one or two entities: with the default about 3,000 files in about 2,000 folders. Every
test imports the test utilities, its entities, the package's index and a helper one folder
above the repository root (`../../../../extra/...`), as such repositories' tests do. The same
arguments always give the same tree.
"""
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_monorepo import body  # noqa: E402  the same bodies of 40 to 400 lines

DRIVERS = ["mysql", "postgres", "sqlite", "oracle", "sqlserver", "mongodb", "cockroachdb",
           "sap", "spanner", "capacitor", "cordova", "expo", "nativescript", "react-native",
           "sqljs", "aurora-mysql", "aurora-postgres", "better-sqlite3"]
AREAS = {
    "query-builder": 40, "query-builder/result": 12, "query-builder/relation-id": 8,
    "query-builder/relation-count": 8, "entity-manager": 10, "repository": 12,
    "metadata": 24, "metadata-builder": 14, "metadata-args": 26, "decorator": 6,
    "decorator/columns": 14, "decorator/relations": 10, "decorator/listeners": 12,
    "decorator/options": 20, "decorator/tree": 8, "decorator/entity": 6, "error": 60,
    "util": 20, "persistence": 12, "persistence/subject-builder": 6, "schema-builder": 10,
    "schema-builder/table": 10, "schema-builder/options": 12, "migration": 6, "naming-strategy": 4,
    "logger": 8, "cache": 6, "connection": 8, "connection/options-reader": 4, "find-options": 20,
    "find-options/operator": 16, "subscriber": 8, "subscriber/event": 14, "commands": 20,
    "platform": 4, "entity-schema": 10, "data-source": 4, "common": 6, "driver/types": 14,
}


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


def relative(from_file, to_file):
    rel = os.path.relpath(os.path.splitext(to_file)[0], os.path.dirname(from_file))
    return rel if rel.startswith(".") else "./" + rel


def main():
    root = sys.argv[1]
    issues = int(sys.argv[2]) if len(sys.argv) > 2 else 960
    rng = random.Random(7)
    src = ["src/index.ts", "src/driver/Driver.ts", "src/driver/DriverFactory.ts",
           "src/driver/DriverUtils.ts", "src/driver/Query.ts"]
    for driver in DRIVERS:
        name = "".join(p.capitalize() for p in driver.split("-"))
        for kind in ["Driver", "QueryRunner", "ConnectionOptions", "ConnectionCredentialsOptions"]:
            src.append(f"src/driver/{driver}/{name}{kind}.ts")
    for area, count in AREAS.items():
        stem = "".join(p.capitalize() for p in area.replace("/", "-").split("-"))
        for i in range(count):
            src.append(f"src/{area}/{stem}{i}.ts")
    imports = {}
    for i, path in enumerate(src):
        targets = set()
        if path.startswith("src/driver/") and path.count("/") == 3:
            targets.add("src/driver/Driver.ts")
            targets.add("src/driver/Query.ts")
        for _ in range(rng.randint(1, 4)):
            if i > 5:
                targets.add(src[rng.randrange(1, i)])
        if path == "src/driver/DriverFactory.ts":
            targets.update(p for p in src if p.endswith("Driver.ts") and p.count("/") == 3)
        targets.discard(path)
        imports[path] = sorted(targets)
    imports["src/index.ts"] = [p for p in src[1:] if rng.random() < 0.3]
    for path in src:
        lines = [f"import {{ x{j} }} from \"{relative(path, t)}\";"
                 for j, t in enumerate(imports[path])]
        uses = "".join(f"  void x{j};\n" for j in range(len(lines)))
        write(root, path, "\n".join(lines) + "\n" + body(rng, i) + "\n" +
              f"export function useImports(): void {{\n{uses}}}\n")
    for n in range(issues):
        folder = f"test/github-issues/{1000 + n * 7}"
        entities = [f"{folder}/entity/Post.ts"]
        if n % 3 != 0:
            entities.append(f"{folder}/entity/Category.ts")
        for e in entities:
            write(root, e, f"import {{ Entity }} from \"{relative(e, 'src/index.ts')}\";\n"
                           f"@Entity()\nexport class E{n} {{}}\nvoid Entity;\n")
        test = f"{folder}/issue-{1000 + n * 7}.test.ts"
        lines = [f"import {{ setup }} from \"{relative(test, 'test/utils/test-utils.ts')}\";",
                 f"import {{ DataSource }} from \"{relative(test, 'src/index.ts')}\";",
                 "import { fixtures } from \"../../../../extra/fixtures\";"]
        lines += [f"import {{ E{k} }} from \"{relative(test, e)}\";" for k, e in enumerate(entities)]
        used = " ".join(f"void E{k};" for k in range(len(entities)))
        write(root, test, "\n".join(lines) + "\ndescribe('issue', () => { setup(); void DataSource; "
                                              f"void fixtures; {used} }});\n")
    write(root, "test/utils/test-utils.ts",
          "import { DataSource } from \"../../src/index\";\nexport function setup() {}\n")
    write(root, "package.json", json.dumps({"name": "orm-shape", "version": "1.0.0"}) + "\n")
    write(root, "tsconfig.json", json.dumps({"compilerOptions": {"target": "es2020",
                                                                   "experimentalDecorators": True}}) + "\n")
    write(root, "archwarden.yaml", """forbidden:
  - name: no-src-to-test
    severity: error
    from: { path: "^src/" }
    to: { path: "^test/" }
  - name: drivers-not-to-the-query-builder
    severity: error
    from: { path: "^src/driver/" }
    to: { path: "^src/query-builder/" }
  - name: no-circular
    severity: warn
    from: {}
    to: { circular: true }
  - name: no-orphans
    severity: warn
    from: { orphan: true, pathNot: "\\\\.d\\\\.ts$" }
    to: {}
options:
  tsConfig:
    fileName: tsconfig.json
""")


if __name__ == "__main__":
    main()
