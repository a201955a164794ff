#pragma once
// Both forms core makes of Reddit markdown, side by side, for tests that
// check the reading form against the cleaned text it came from.

#include <string>

#include "program/core/markdown.h"

struct MarkdownForms {
  std::string cleaned;  // the input with its line breaks tidied
  std::string reading;  // the cleaned text with the markup put into words
};

inline MarkdownForms markdown_forms(const std::string& text) {
  MarkdownForms f;
  f.cleaned = clean_markdown(text);
  f.reading = reading_form(f.cleaned);
  return f;
}
