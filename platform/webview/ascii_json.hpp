// JSON text kept to ASCII where that makes it smaller for the page. WebKit
// turns a string argument into an engine string of one byte a character
// only while every character fits in Latin-1: one em dash in a batch of
// events made the whole batch two bytes a character, to convert, copy across
// to the page's process and parse there. Written as \u escapes, the few wide
// characters of a mostly ASCII text cost a few bytes each instead. No GTK.
#pragma once

#include <string>

namespace platform::webview {

// Rewrites `text` (JSON, valid UTF-8) with each character outside ASCII as
// a \u escape (two for one outside the Basic Multilingual Plane), when the
// escapes add at most an eighth to its size; a text mostly written in a
// wider script stays as it is, as does one that is not valid UTF-8 (the
// caller repairs that). Outside ASCII, valid JSON only has characters inside
// strings, where an escape reads back as the same character.
void keep_to_ascii(std::string& text);

}  // namespace platform::webview
