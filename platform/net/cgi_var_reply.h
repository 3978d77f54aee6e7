// cgi_var_reply.h
//
// The reply text of the cameras' configuration CGIs: statements of the form
//   var name=value;
// one per line, a value being a number or a text in double or single quotes; arrays use names
// with an index (ap_ssid[0]). Lookups match a whole name followed by "=" (blanks may come
// between): a name that is the beginning or the end of another (wifi_key1 and wifi_key1_bits,
// ip and mail_inet_ip) never finds the other. A statement without its closing quote and ";" (a
// truncated reply) is not found; nothing is read past the text.
//
// Shared by the wizard and the player.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

class CgiVarReply {
 public:
  explicit CgiVarReply(std::string_view text) : text_(text) {}

  // The value of the first statement for `name` ("var wifi_ssid" or "wifi_ssid": with or
  // without the "var " prefix). A quoted value is the text between its quotes, kept as it is
  // (it may hold the other quote or a ";"); an unquoted value runs to the next ";", stray quotes
  // removed. False, `value` unchanged, when no complete statement has that name. `quoted`, when
  // given, tells whether the value was a quoted text.
  bool Find(std::string_view name, std::string& value, bool* quoted = nullptr) const;

 private:
  std::string_view text_;  // not owned
};

// The value of `key` in `reply`, or "" when it is not found.
std::string GetVarValue(std::string_view reply, std::string_view key);
