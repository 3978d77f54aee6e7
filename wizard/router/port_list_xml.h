// port_list_xml.h
//
// The port list exchanged with router plug-ins: an XML text (declaration "1.0"/"GB2312") whose
// root PortForwards carries Count and MaxCount and holds one PortForward element per mapping
// with the children Name, IP, PubPort, PriPort, [PubPort2, PriPort2,] Protocol, Status,
// OrderId and isUpdate. Texts are 8-bit bytes passed through unchanged.
//
// Stateless apart from the tables and flags handed in; main thread (the dialog's).
#pragma once

#include <string>
#include <string_view>

#include "wizard/router/port_table.h"

// Reads a plug-in's list into `dsRouter` after deleting its visible rows; `FMaxCount` takes
// MaxCount, and `FHasPort2` becomes whether the last element read has a PubPort2 (a list
// without elements leaves it). True when all Count elements were stored; false for text that is not
// XML, a Count below 0, a Count or MaxCount that is not an integer, fewer elements than Count,
// or a port or isUpdate that is not an integer; rows stored before the failure stay.
bool ReadRouterXml(std::string_view xml, TPortTable& dsRouter, int& FMaxCount, bool& FHasPort2);

// The list text of the visible rows of `dsRouter` (PubPort2 and PriPort2 only while
// `FHasPort2`), Count then MaxCount on the root; empty when there is no visible row.
std::string BuildXml(const TPortTable& dsRouter, int FMaxCount, bool FHasPort2);

// Whether the plug-in's `reply` after a write reports every row of `sent` that the router is
// to keep (isUpdate below 3). Rows compare by IP/PubPort/PriPort/Protocol/Status/isUpdate,
// blanks removed, a to z upper-cased; their order does not matter, but a foreign reply row
// met before every sent row was matched ends the comparison.
bool VerifyReply(std::string_view sent, std::string_view reply);
