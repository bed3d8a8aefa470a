#!/usr/bin/env python3
"""Writes the hash of stage.html's one inline script into its Content-Security-Policy.

The page allows only that script: a script element that anybody else inserts into the DOM (a
pet's world shares it) does not run. Run this after every change to the script."""
import base64, hashlib, pathlib, re, sys

path = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "resources/stage.html")
text = path.read_text(encoding="utf-8")
script = re.search(r"<script>(.*?)</script>", text, re.S).group(1)
digest = base64.b64encode(hashlib.sha256(script.encode("utf-8")).digest()).decode()
path.write_text(re.sub(r"script-src [^;]*;", f"script-src 'sha256-{digest}';", text), encoding="utf-8")
print(digest)
