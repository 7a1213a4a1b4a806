#!/usr/bin/env bash
# Succeeds when a sound server or an ALSA card is there for SDL to open.
if command -v pactl >/dev/null 2>&1 && pactl info >/dev/null 2>&1; then exit 0; fi
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/pipewire-0" ]; then exit 0; fi
if [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then exit 0; fi
grep -q . /proc/asound/cards 2>/dev/null && ! grep -q 'no soundcards' /proc/asound/cards
