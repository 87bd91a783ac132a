#!/usr/bin/env python3
"""Keeps the translation files of i18n/ in one shape and merges them without conflicts.

  i18n.py format FILE...      rewrite each file: members in order, "source_texts" sorted, one entry a line
  i18n.py merge BASE OURS THEIRS
                              three-way merge of one translation file into OURS (a git merge driver:
                              git config merge.i18n.driver 'python3 scripts/i18n.py merge %O %A %B')

Several branches add entries to the same files at once; one entry a line in a fixed order keeps their diffs small,
and the merge takes the union of what each side added or changed.
"""
import json
import sys
from collections import OrderedDict


def load(path):
    try:
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
    except OSError:
        return OrderedDict()
    if not text.strip():
        return OrderedDict()
    return json.loads(text, object_pairs_hook=OrderedDict)


def dump(value):
    return json.dumps(value, ensure_ascii=False)


def render(document):
    lines = ["{"]
    members = list(document.items())
    for position, (key, value) in enumerate(members):
        last = position == len(members) - 1
        if isinstance(value, dict) and value:
            lines.append("  %s: {" % dump(key))
            entries = sorted(value.items()) if key == "source_texts" else list(value.items())
            for index, (entry_key, entry_value) in enumerate(entries):
                comma = "," if index < len(entries) - 1 else ""
                lines.append("    %s: %s%s" % (dump(entry_key), dump(entry_value), comma))
            lines.append("  }" + ("" if last else ","))
        else:
            lines.append("  %s: %s%s" % (dump(key), dump(value), "" if last else ","))
    lines.append("}")
    return "\n".join(lines) + "\n"


def write(path, document):
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(render(document))


def merge_maps(base, ours, theirs):
    """Union of both sides' changes to a flat map; where both changed one key differently, ours wins."""
    result = OrderedDict()
    for key in list(ours.keys()) + [k for k in theirs.keys() if k not in ours]:
        in_base, in_ours, in_theirs = key in base, key in ours, key in theirs
        if in_ours and in_theirs:
            if ours[key] == theirs[key] or theirs[key] == base.get(key):
                result[key] = ours[key]
            elif ours[key] == base.get(key):
                result[key] = theirs[key]
            elif isinstance(ours[key], dict) and isinstance(theirs[key], dict):
                base_value = base.get(key) if isinstance(base.get(key), dict) else OrderedDict()
                result[key] = merge_maps(base_value, ours[key], theirs[key])
            else:
                result[key] = ours[key]
        elif in_ours:
            # Gone on their side: keep ours only if we changed it.
            if not in_base or ours[key] != base[key]:
                result[key] = ours[key]
        elif in_theirs:
            if not in_base or theirs[key] != base[key]:
                result[key] = theirs[key]
    return result


def main(argv):
    if len(argv) >= 2 and argv[0] == "format":
        for path in argv[1:]:
            write(path, load(path))
        return 0
    if len(argv) == 4 and argv[0] == "merge":
        base, ours, theirs = (load(p) for p in argv[1:])
        write(argv[2], merge_maps(base, ours, theirs))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
