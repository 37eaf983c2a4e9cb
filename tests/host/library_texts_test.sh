#!/usr/bin/env bash
# The host library's texts name settings as `name` marks that each face
# spells its own way, never as a command-line option: no string literal
# outside the CLI holds "--word". Usage: library_texts_test.sh SOURCE_DIR
set -euo pipefail
found=$(grep -rnE '"([^"\\]|\\.)*--[a-z]' "$1/host/lib" --include=*.cpp --include=*.h |
  grep -vE '^[^:]+:[0-9]+:\s*//' || true)
if [ -n "$found" ]; then
  echo "command-line options spelled in the library's texts (name the setting as \`name\`):"
  echo "$found"
  exit 1
fi
