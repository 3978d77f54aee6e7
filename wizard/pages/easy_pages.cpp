/*
 * Registers each easy-mode page class with the page host, one call per step, from the connect
 * steps through the access step.
 */
#include "wizard/pages/easy_pages.h"

#include "wizard/pages/esy_chk_ddns.h"
#include "wizard/pages/esy_dev_list.h"
#include "wizard/pages/esy_line.h"
#include "wizard/pages/esy_port_forward.h"
#include "wizard/pages/esy_sel_access.h"
#include "wizard/pages/esy_set_ip.h"
#include "wizard/pages/esy_set_wifi.h"
#include "wizard/pages/link_source.h"

void RegisterEasyPages() {
  RegisterLinkSourcePage();
  RegisterEsyLinePage();
  RegisterEsyDevListPage();
  RegisterEsySetIpPage();
  RegisterEsySetWifiPage();
  RegisterEsyChkDdnsPage();
  RegisterEsyPortForwardPage();
  RegisterEsySelAccessPage();
}
