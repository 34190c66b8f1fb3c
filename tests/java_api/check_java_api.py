"""Checks of the Java API's documentation against the engine's sources.

codes:   every named result constant of the engine (the core's EngineResult,
         the subsystems' result enums and named result constants) appears in
         model.ResultCodes with the same value, and the table lists no value
         twice.
methods: every native method of model.PlayerNative has a javadoc comment
         that names each parameter, and one that answers a number says
         which codes it answers and links the result-code table.
"""
import re
import sys
from pathlib import Path

# Where the engine keeps its result codes: enums of results, and single
# constants of the subsystems that answer a code of their own.
ENUM_SOURCES = {
    "src/engine/vt_core.hpp": "EngineResult",
    "src/analysis/analysis_file.hpp": "AnalysisResult",
    "src/mixdown/mixdown_file.hpp": "MixDownResult",
}
CONSTANT_SOURCES = {
    "src/engine/deck_route.hpp": "kRefusedDuringFrameSearch",
    "src/engine/deck_routing.cpp": "kEmptyDeckHasNoOutput",
    "src/master/master_eq.cpp": "kBandOutOfRange",
    "src/master/sampler.cpp": ["kSlotOutOfRange", "kSlotWithoutSound"],
    "src/analysis/beat_analysis.cpp": "kBeatsNotFound",
    "src/mixdown/mixdown_core.cpp": "kBadCard",
}


def engine_codes(root):
    codes = {}
    for rel, enum in ENUM_SOURCES.items():
        text = (root / rel).read_text()
        body = re.search(r"enum\s+" + enum + r"\b[^{]*\{(.*?)\};", text, re.S)
        if not body:
            sys.exit(f"{rel}: enum {enum} not found")
        for name, value in re.findall(r"\b(k\w+)\s*=\s*(-?\d+)", body.group(1)):
            codes[name] = int(value)
    for rel, names in CONSTANT_SOURCES.items():
        text = (root / rel).read_text()
        for name in [names] if isinstance(names, str) else names:
            m = re.search(r"constexpr\s+int\s+" + name + r"\s*=\s*(-?\d+)\s*;", text)
            if not m:
                sys.exit(f"{rel}: constant {name} not found")
            codes[name] = int(m.group(1))
    return codes


def java_codes(root):
    text = (root / "java/model/ResultCodes.java").read_text()
    entries = re.findall(r"^\s+([A-Z_]+)\((-?\d+), \"(\w*)\", \"[^\"]*\"\)", text, re.M)
    table = re.findall(r"<tr><td>(-?\d+)</td><td>\{@link Code#([A-Z_]+)\}</td><td>([\w, ]*)</td>", text)
    return entries, table


def check_codes(root):
    failures = []
    engine = engine_codes(root)
    entries, table = java_codes(root)
    if len(engine) < 20 or len(entries) < 20:
        failures.append(f"too few codes read: engine {len(engine)}, Java {len(entries)}")
    by_value = {}
    for name, value, _ in entries:
        if int(value) in by_value:
            failures.append(f"value {value} listed twice ({by_value[int(value)]}, {name})")
        by_value[int(value)] = name
    table_names = {}
    for value, name, engine_names in table:
        for engine_name in filter(None, (n.strip() for n in engine_names.split(","))):
            table_names[engine_name] = int(value)
        if by_value.get(int(value)) != name:
            failures.append(f"table row {value} {name} does not match the enum")
    if len(table) != len(entries):
        failures.append(f"the table has {len(table)} rows, the enum {len(entries)} codes")
    for name, value in sorted(engine.items(), key=lambda item: item[1]):
        if value not in by_value:
            failures.append(f"engine code {name} = {value} is missing from ResultCodes")
        elif table_names.get(name) != value:
            failures.append(f"engine code {name} = {value}: the table does not name it at {value}")
    return failures


def native_methods(root):
    text = (root / "java/model/PlayerNative.java").read_text()
    pattern = re.compile(r"(/\*\*(?:(?!\*/).)*\*/)?\s*public static native (\S+) (\w+)\(([^)]*)\);", re.S)
    for m in pattern.finditer(text):
        doc, result, name, params = m.group(1) or "", m.group(2), m.group(3), m.group(4)
        # The comment must stand right before the declaration, not before an earlier one.
        if doc and "public static native" in doc:
            doc = ""
        names = [p.split()[-1] for p in params.replace("\n", " ").split(",") if p.strip()]
        yield name, result, names, doc


def check_methods(root):
    failures = []
    methods = list(native_methods(root))
    if len(methods) < 100:
        failures.append(f"only {len(methods)} native methods read")
    for name, result, params, doc in methods:
        if not doc:
            failures.append(f"{name}: no javadoc")
            continue
        for param in params:
            if not re.search(r"@param " + param + r"\s+\S", doc):
                failures.append(f"{name}: parameter {param} not described")
        if "@return" not in doc:
            failures.append(f"{name}: no @return")
        elif result in ("long", "int") and "{@link ResultCodes}" not in doc:
            failures.append(f"{name}: its result does not link ResultCodes")
        if "Thread:" not in doc:
            failures.append(f"{name}: does not say which thread may call it")
    return failures


def main():
    what, root = sys.argv[1], Path(sys.argv[2])
    failures = check_codes(root) if what == "codes" else check_methods(root)
    for failure in failures:
        print(failure)
    print(f"{what}: {len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
