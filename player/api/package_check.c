/* Built by package_test.sh against the installed header and library only: every exported
 * function must be found by name, and a few answer as they must without any camera. */
#include <dlfcn.h>
#include <stdio.h>

#include <zelvio.h>

/* The names are looked up with dlsym in the global scope, so each must be exported by the
   installed library; an export missing from this list is not checked by name. */
static const char* const kExports[] = {
    "device_broadcast_Initialization",
    "device_broadcast_search",
    "device_broadcast_unInitialization",
    "device_net_work_init",
    "device_net_work_deInit",
    "device_net_work_createInstance",
    "device_net_work_destroyInstance",
    "device_net_work_startStream",
    "device_net_work_stopStream",
    "device_net_work_startAudio",
    "device_net_work_stopAudio",
    "device_net_work_set_event_callback",
    "device_net_work_startTalk",
    "device_net_work_stopTalk",
    "device_net_work_sendTalkData",
    "device_net_work_ptz",
    "device_net_work_param_callback",
    "device_net_work_set_network",
    "device_net_work_get_network",
    "device_record_file_search_list",
    "device_record_file_start",
    "device_record_file_stop",
    "device_record_file_set_pos",
    "_x_player_initPlayLib",
    "_x_player_uninitPlayLib",
    "_x_player_createPlayInstance",
    "_x_player_destroyPlayInstance",
    "_x_player_startPlay",
    "_x_player_stopPlay",
    "_x_player_inputNetFrame",
    "_x_player_getListFrameNum",
    "_x_player_setPlayWnd",
    "_x_player_getPlayWnd",
    "_x_player_refreshLastPicture",
    "_x_player_openSound",
    "_x_player_closeSound",
    "_x_player_startlocalrecord",
    "_x_player_stoplocalrecord",
    "_x_player_getrecordstatus",
    "_x_player_capturePicture",
    "_x_player_capturePictureBuf",
    "_x_player_getPlayPicSize",
    "_x_player_setOsdString",
    "_x_player_removeOsdstring",
    "_x_player_adjustViewArea",
    "_x_player_setRenderEffect",
    "_x_player_renderActualProportion",
    "_x_player_createDualtalkInstance",
    "_x_player_destroyDualtalkInstance",
    "_x_player_StartDualTalk",
    "_x_player_StopDualTalk",
    "_x_player_setPlayVolume",
    "_x_player_getPlayVolume",
    "_x_player_setMute",
    "_x_player_getMute",
    "_x_player_setMicPlayVolume",
    "_x_player_getMicPlayVolume",
    "_x_player_setMicMute",
    "_x_player_getMicMute",
};

int main(void) {
  int failures = 0;
  /* The count comes from the array's size, so adding a name to kExports is enough to have it
     checked. */
  for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
    /* A missing name is printed and counted, and the loop goes on, so one run lists every absent
       export rather than stopping at the first. */
    if (dlsym(RTLD_DEFAULT, kExports[i]) == NULL) {
      printf("missing: %s\n", kExports[i]);
      ++failures;
    }
  }
  /* Linked calls: no state, no camera needed. */
  if (device_net_work_init() != 1 || device_net_work_deInit() != 1) ++failures;
  /* A null handle must be refused with 0 rather than dereferenced. */
  if (device_net_work_destroyInstance(NULL) != 0) ++failures;
  if (device_broadcast_search(NULL, NULL) != 0) ++failures;
  if (device_broadcast_unInitialization() != 1) ++failures;
  if (_x_player_initPlayLib() != 1 || _x_player_uninitPlayLib() != 1) ++failures;
  /* Type 2 must give no player, and starting a null player must give 0. */
  if (_x_player_createPlayInstance(2) != NULL || _x_player_startPlay(NULL) != 0) ++failures;
  if (_x_player_StartDualTalk(NULL, NULL, NULL) != 0) ++failures;
  /* The exit status is 0 only with no failure, so a calling script can test the result without
     reading the output. */
  printf("%s\n", failures == 0 ? "package ok" : "package broken");
  return failures == 0 ? 0 : 1;
}
