/*
 * Finds a statement by scanning the reply for each occurrence of the name and keeping the first
 * one that starts a name and is followed, after blanks, by "="; ReadValue then reads its quoted or
 * unquoted value. When that first match's value is cut off, Find fails instead of looking further.
 */
#include "platform/net/cgi_var_reply.h"

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads the value that starts at `pos` (right after "="). False when the statement is cut.
bool ReadValue(std::string_view text, size_t pos, std::string& value, bool* quoted) {
  const bool is_text = pos < text.size() && (text[pos] == '"' || text[pos] == '\'');
  if (quoted) *quoted = is_text;
  if (is_text) {
    const char quote = text[pos];
    // The value ends at its quote followed by ";": quotes and ";" inside a text stay.
    const char closing[] = {quote, ';'};
    // Looking for the quote and ";" together keeps 'home;net' whole.
    const size_t end = text.find(std::string_view(closing, 2), pos + 1);
    if (end == std::string_view::npos) return false;
    value.assign(text.substr(pos + 1, end - pos - 1));
    return true;
  }
  const size_t end = text.find(';', pos);
  if (end == std::string_view::npos) return false;
  std::string out;
  for (char c : text.substr(pos, end - pos)) {
    if (c != '"' && c != '\'') out.push_back(c);
  }
  value = std::move(out);
  return true;
}

}  // namespace

bool CgiVarReply::Find(std::string_view name, std::string& value, bool* quoted) const {
  if (name.empty()) return false;
  for (size_t at = text_.find(name); at != std::string_view::npos; at = text_.find(name, at + 1)) {
    size_t after = at + name.size();
    // A name character before the match means it ends a longer name, so "port" skips "ftp_port";
    // the "=" check below skips "wifi_key1_bits" when looking for "wifi_key1".
    const bool starts_name = at == 0 || !IsNameChar(text_[at - 1]);
    if (!starts_name) continue;
    while (after < text_.size() && (text_[after] == ' ' || text_[after] == '\t')) ++after;
    if (after >= text_.size() || text_[after] != '=') continue;
    bool is_text = false;
    if (!ReadValue(text_, after + 1, value, &is_text)) return false;
    if (quoted) *quoted = is_text;
    return true;
  }
  return false;
}

std::string GetVarValue(std::string_view reply, std::string_view key) {
  std::string value;
  CgiVarReply(reply).Find(key, value);
  return value;
}
