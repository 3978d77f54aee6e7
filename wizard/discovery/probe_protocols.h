// probe_protocols.h
//
// Three camera families the wizard probes and configures over UDP broadcast but whose replies
// it does not read: SQ610 with tagged items (kind 0), the comma-separated IMAGIA texts (kind 1)
// and uisp (kind 3). For each, the search datagram and the set datagram, byte for byte, so that
// a parser can be added later without changing the senders.
//
// Builders are pure. Set builders refuse values that would change a datagram's meaning (a ","
// in an IMAGIA field, a NUL in any text, an address text that is not dotted IPv4 where the
// protocol carries text) by raising EProtocolInput before anything is sent. The senders
// broadcast through one of the search passes' UDP listeners, like those of
// search_protocols.h.
//
// Stateless; the senders run on the thread that owns the listener (the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wizard/camera/dev_info.h"
#include "wizard/discovery/search_protocols.h"

namespace platform::net {
class UdpListener;
}

// ---- SQ610 (kind 0) ----

inline constexpr size_t kSq610Size = 256;

// "SQ610" and every tag with a zero value (162 bytes used), zero to 256 bytes.
ByteVector Sq610SearchDatagram();
// "SQ610", the current MAC, an item for each value of `settings` that differs from `current`
// and the address mode last. `changed` tells whether any item besides the current MAC and the
// mode was added. Raises EProtocolInput for a text holding a NUL or a changed port that does not
// fit the four-character field.
ByteVector Sq610SetDatagram(const TDevInfo& current, const TDevInfo& settings, bool& changed);

// ---- IMAGIA (kind 1) ----

// "IMAGIAQUERY,0", the search.
std::string ImagiaSearchText();
// "IMAGIAQUERY,3," + MAC. Raises EProtocolInput for a MAC holding "," or NUL.
std::string ImagiaQueryText(std::string_view mac);
// "IMAGIAQUERY,1," + the 17 fields. Raises EProtocolInput for a field holding "," or NUL, or an
// address text that is neither empty nor dotted.
std::string ImagiaSetText(const TDevInfo& current, const TDevInfo& settings, std::string_view user,
                          std::string_view password);

// ---- uisp (kind 3) ----

inline constexpr size_t kUispSize = 520;

// "uicam query", the search.
std::string UispSearchText();
// The 520-byte set built on the current record's raw reply; empty when it has none. Raises
// EConvertError for an address text that is no address and EProtocolInput for a DDNS text
// holding a NUL.
ByteVector UispSetDatagram(const TDevInfo& current, const TDevInfo& settings);

// ---- Senders ----

// True when sent, false when the listener failed.
bool SearchSq610(uint16_t port, platform::net::UdpListener& listener);
// Always true; a send error is swallowed.
bool SearchUisp(uint16_t port, platform::net::UdpListener& listener);
// Sends the SQ610 set (after 10 ms) only when an item other than the mode changed or the address
// mode differs. True when sent; false when nothing was to be sent or the listener failed. A
// refused value raises EProtocolInput.
bool SetIpSq610(platform::net::UdpListener& listener, uint16_t port, const TDevInfo& current,
                const TDevInfo& settings);
// Sends the IMAGIA set to port 10000 after 10 ms. True (a send error is swallowed); a refused
// value raises EProtocolInput and nothing is sent.
bool SetIpImagia(platform::net::UdpListener& listener, const TDevInfo& current,
                 const TDevInfo& settings, std::string_view user, std::string_view password);
// Sends "IMAGIAQUERY,3," + MAC to port 10000 after 10 ms. True (a send error is swallowed); a
// MAC holding "," or NUL raises EProtocolInput and nothing is sent.
bool QueryImagiaByMac(platform::net::UdpListener& listener, std::string_view mac);
// False without sending when the current record has no raw reply; else sends the uisp set and
// returns true. A send error raises ESendError; see UispSetDatagram for the others.
bool SetIpUisp(platform::net::UdpListener& listener, uint16_t port, const TDevInfo& current,
               const TDevInfo& settings);

// Fixed destination ports of these protocols.
inline constexpr uint16_t kSq610Port = 4000;
inline constexpr uint16_t kImagiaPort = 10000;
inline constexpr uint16_t kUispPort = 10139;
