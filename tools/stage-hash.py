#!/usr/bin/env python3
"""Writes the hash of stage.html's one inline script into its Content-Security-Policy.

The page allows only that script: a script element that anybody else inserts into the DOM (a
pet's world shares it) does not run. Run this after every change to the script; an edit without
it leaves a page whose script never runs, so the pet is never drawn.

    stage-hash.py [stage.html]           writes the hash
    stage-hash.py --check [stage.html]   only says whether the written hash is the script's"""
import base64, hashlib, pathlib, re, sys

args = sys.argv[1:]
check = "--check" in args
args = [a for a in args if a != "--check"]
path = pathlib.Path(args[0] if args else pathlib.Path(__file__).parent.parent / "resources/stage.html")
text = path.read_text(encoding="utf-8")
script = re.search(r"<script>(.*?)</script>", text, re.S).group(1)
digest = base64.b64encode(hashlib.sha256(script.encode("utf-8")).digest()).decode()
if check:
    written = re.search(r"script-src 'sha256-([^']*)'", text)
    if not written or written.group(1) != digest:
        print(f"{path}: the page's script has the hash {digest}, the policy allows "
              f"{written.group(1) if written else 'none'}: run tools/stage-hash.py", file=sys.stderr)
        sys.exit(1)
    print(f"{path}: the policy allows the page's script")
    sys.exit(0)
path.write_text(re.sub(r"script-src [^;]*;", f"script-src 'sha256-{digest}';", text), encoding="utf-8")
print(digest)
