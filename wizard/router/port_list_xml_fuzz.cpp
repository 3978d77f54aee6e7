// Feeds arbitrary texts to the port-list readers: as a plug-in's list, and as the sent and the
// replied list of a write check; a list that reads is built back into a request.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wizard/router/port_list_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TPortTable table;
  int max_count = 0;
  bool has2 = false;
  ReadRouterXml(text, table, max_count, has2);
  const std::string request = BuildXml(table, max_count, has2);
  VerifyReply(request, text);
  VerifyReply(text, request);
  return 0;
}
