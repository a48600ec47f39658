"""The line reading that tools/tables/mutants.txt and tools/tables/coverage_exclusions.txt
share: entries of "key: value" lines, separated by blank lines, with
comment lines that start with "#"."""


def entry_lines(path):
    """Yields (line number, text) for every line of PATH that is not a
    comment, without its line break; a blank line, which ends an entry,
    comes as (line number, None)."""
    with open(path, encoding="utf-8") as stream:
        for number, raw in enumerate(stream, 1):
            text = raw.rstrip("\n")
            if text.startswith("#"):
                continue
            yield number, (text if text.strip() else None)
