#!/bin/sh
# Nestkin's hook for Claude Code, Codex and Gemini CLI: appends one line for a hook event to the
# pet's hook log, mood.log, in the format
#   {"agent":...,"event":...,"mood":...,"tool":...,"session":...,"cwd":...,"pid":...,"at":...}
#
#   sh mood-log.sh EVENT                 Claude Code (its plugin)
#   sh mood-log.sh --agent codex EVENT   Codex (~/.codex/hooks.json)
#   sh mood-log.sh --agent gemini EVENT  Gemini CLI (~/.gemini/settings.json)
#
# The agent sends the hook input JSON on standard input. A tool event carries the tool's raw name
# and no mood: the pet maps tools to moods itself, with the same table it uses for its own tasks.
#
# The agent waits for this on every tool call, so it must never slow it down or get in its way:
# it prints nothing, always exits 0, writes at most one short line with a single append, gives up
# after two seconds, and needs nothing beyond sh and awk.

exec >/dev/null 2>&1
umask 077

agent=claude
if [ "$1" = --agent ]; then
  [ $# -ge 3 ] || exit 0
  agent=$2
  shift 2
fi
event=$1
# Each agent's own event names; the nearest Claude Code event decides the mood. The moods are the
# program's own names, written out here because a hook cannot ask the program (a test holds them to
# its list); tools are mapped by the program alone.
case $agent:$event in
  claude:SessionStart | codex:SessionStart | gemini:SessionStart) mood=hello ;;
  claude:UserPromptSubmit | codex:UserPromptSubmit | gemini:BeforeAgent) mood=think ;;
  claude:PreToolUse | codex:PreToolUse | gemini:BeforeTool) mood= ;;  # the pet maps the tool
  claude:Notification | claude:PermissionRequest | codex:PermissionRequest | gemini:Notification) mood=listen ;;
  claude:Stop | codex:Stop | gemini:AfterAgent) mood=done ;;
  claude:SessionEnd | codex:SessionEnd | gemini:SessionEnd) mood=sleep ;;
  *) exit 0 ;;
esac

# The support folder as the pet computes it. The pet creates it (private to the user); without it
# there is no pet to tell, and this hook makes no folders of its own.
case $XDG_DATA_HOME in
  /*) dir=$XDG_DATA_HOME/Nestkin ;;
  *) [ -n "$HOME" ] || exit 0; dir=$HOME/.local/share/Nestkin ;;
esac
[ -d "$dir" ] || exit 0
log=$dir/mood.log
# Only ever a regular file: opening a FIFO would block the agent.
[ ! -e "$log" ] || [ -f "$log" ] || exit 0

limit=
if command -v timeout >/dev/null; then limit="timeout -s KILL 2"; fi

# The agent's process: the pet walks up from it to the terminal window the session runs in. An
# agent that starts hooks through a shell that stays is one step further up (read, not forked).
pid=$PPID
case $pid in '' | *[!0-9]*) pid=0 ;; esac
comm=
[ "$pid" -gt 1 ] && [ -r "/proc/$pid/comm" ] && read -r comm <"/proc/$pid/comm"
case $comm in
  sh | dash | bash | zsh)
    stat=
    read -r stat <"/proc/$pid/stat"
    set -- ${stat##*) }
    case $2 in '' | *[!0-9]*) ;; *) pid=$2 ;; esac
    ;;
esac

NESTKIN_AGENT=$agent NESTKIN_EVENT=$event NESTKIN_MOOD=$mood NESTKIN_PID=$pid NESTKIN_LOG=$log LC_ALL=C $limit awk '
BEGIN {
  agent = ENVIRON["NESTKIN_AGENT"]; event = ENVIRON["NESTKIN_EVENT"]; mood = ENVIRON["NESTKIN_MOOD"]
  pid = ENVIRON["NESTKIN_PID"] + 0; logfile = ENVIRON["NESTKIN_LOG"]
  for (i = 1; i < 256; i++) ord[sprintf("%c", i)] = i
  toolEvent = (mood == "")
  # Each value is the first of its key in the input, read as JSON string content.
  want["tool_name"] = toolEvent; want["session_id"] = 1; want["cwd"] = 1
  limit["tool_name"] = 200; limit["session_id"] = 100; limit["cwd"] = 1000
  left = toolEvent + 2
}

# The input is read to its end either way, so the agent never writes into a closed pipe.
left > 0 {
  for (k in want) if (want[k] && field($0, k)) { want[k] = 0; left-- }
}

END {
  line = "{\"agent\":\"" agent "\",\"event\":\"" event "\""
  if (toolEvent) line = line ",\"tool\":\"" value["tool_name"] "\""
  else line = line ",\"mood\":\"" mood "\""
  if (value["session_id"] != "") line = line ",\"session\":\"" value["session_id"] "\""
  if (value["cwd"] != "") line = line ",\"cwd\":\"" value["cwd"] "\""
  if (pid > 1) line = line ",\"pid\":" pid
  srand(); line = line ",\"at\":" srand() "}"
  # One short line, one write(2), on a file opened for appending.
  printf "%s\n", line >> logfile
  close(logfile)
}

# Finds the key `key` and sets value[key] to its string value, re-escaped. True when found.
function field(s, key,   i, j, quoted) {
  quoted = "\"" key "\""
  i = index(s, quoted)
  while (i > 0) {
    j = i + length(quoted)
    while (substr(s, j, 1) ~ /[ \t\r]/) j++
    if (substr(s, j, 1) == ":") {
      j++
      while (substr(s, j, 1) ~ /[ \t\r]/) j++
      if (substr(s, j, 1) == "\"") value[key] = jsonString(s, j + 1, limit[key])
      return 1
    }
    s = substr(s, j); i = index(s, quoted)
  }
  return 0
}

# Re-escapes the JSON string that starts at s[j] (just past its opening quote): valid escapes are
# kept, control characters escaped, lone surrogates and bytes that are not UTF-8 become U+FFFD.
# At most about `most` bytes are kept, always at a character boundary.
function jsonString(s, j, most,   out, c, b, e, h, cp, n, k, ok, b2, lo, hi) {
  out = ""
  while (j <= length(s) && length(out) < most) {
    c = substr(s, j, 1); b = ord[c]
    if (c == "\"") break
    if (c == "\\") {
      e = substr(s, j + 1, 1)
      if (e != "" && index("\"\\/bfnrt", e)) { out = out c e; j += 2; continue }
      if (e == "u" && (h = hex4(substr(s, j + 2, 4))) >= 0) {
        if (h >= 55296 && h <= 56319 && substr(s, j + 6, 2) == "\\u") {
          cp = hex4(substr(s, j + 8, 4))
          if (cp >= 56320 && cp <= 57343) { out = out substr(s, j, 12); j += 12; continue }
        }
        if (h >= 55296 && h <= 57343) out = out "\\ufffd"
        else out = out substr(s, j, 6)
        j += 6; continue
      }
      out = out "\\ufffd"; j++; continue
    }
    if (b < 32) { out = out sprintf("\\u%04x", b); j++; continue }
    if (b < 128) { out = out c; j++; continue }
    # A UTF-8 sequence: its length from the lead byte, then the allowed range of the next byte.
    n = 0; lo = 128; hi = 191
    if (b >= 194 && b <= 223) n = 1
    else if (b >= 224 && b <= 239) { n = 2; if (b == 224) lo = 160; if (b == 237) hi = 159 }
    else if (b >= 240 && b <= 244) { n = 3; if (b == 240) lo = 144; if (b == 244) hi = 143 }
    ok = (n > 0)
    for (k = 1; ok && k <= n; k++) {
      b2 = ord[substr(s, j + k, 1)]
      if (k == 1) ok = (b2 >= lo && b2 <= hi)
      else ok = (b2 >= 128 && b2 <= 191)
    }
    if (ok) { out = out substr(s, j, n + 1); j += n + 1 }
    else { out = out "\\ufffd"; j++ }
  }
  return out
}

function hex4(t,   k, v, d) {
  if (length(t) != 4) return -1
  v = 0
  for (k = 1; k <= 4; k++) {
    d = index("0123456789abcdef", tolower(substr(t, k, 1)))
    if (d == 0) return -1
    v = v * 16 + d - 1
  }
  return v
}
'
exit 0
