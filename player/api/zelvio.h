/* zelvio.h
 *
 * The plain C face of libzelvio.so for programs without the component layer: find "DH" cameras
 * by broadcast, open a device for a camera, receive its streams and events, send talk audio,
 * queue camera commands, list and play the camera's recorded files; play the streams in a
 * window, capture talk audio from the microphone and set the sound card's levels.
 *
 * Handles: a device handle is the address of the library's device object, valid from
 * device_net_work_createInstance until device_net_work_destroyInstance; every function given a
 * null, unknown or destroyed handle answers 0 and does nothing else.
 *
 * Callbacks run on the library's own threads, never on the caller's; each gets back the user
 * value it was registered with, and every pointer it receives is valid only during the call.
 * From inside a device's callbacks, the calls that stop one of its threads and wait for it
 * (stream, audio and playback starts and stops, listings, set_pos) give 0.
 *
 * Layouts: every struct is fixed, little-endian 32-bit ints and NUL-terminated 8-bit texts,
 * without padding; the sizes are checked below.
 *
 * Where a host used to this interface elsewhere must take care, because the library reports
 * what happened rather than success:
 *  - The broadcast searcher is counted: after two device_broadcast_Initialization calls, one
 *    device_broadcast_unInitialization keeps the searcher open (it forgets the search pair);
 *    only the last one closes it. This keeps a searcher that another user of the library (the
 *    control, say) still relies on.
 *  - A settings write (device_net_work_set_network) whose connection to the camera fails
 *    reports -1 to the set callback; a read that fails reports nothing.
 *  - Snapshots answer whether a picture was saved: _x_player_capturePicture gives 0 when no
 *    picture arrived within the wait (an H.264 stream without a picture) or when the file could
 *    not be written (an MJPEG snapshot to a folder that does not exist), and the control's
 *    CapturePic then answers -1. A packet that is not a JPEG picture is never saved as an
 *    MJPEG snapshot: the request waits for the next picture that decodes.
 *
 * Plain C99; usable from C++.
 */
#ifndef ZELVIO_H
#define ZELVIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELVIO_API __attribute__((visibility("default")))

/* A layout check that C99 accepts too. */
#if defined(__cplusplus)
#define ZELVIO_CHECK_SIZE(type, size) static_assert(sizeof(type) == (size), #type)
#else
#define ZELVIO_CHECK_SIZE(type, size) \
  typedef char zelvio_size_of_##type[sizeof(type) == (size) ? 1 : -1]
#endif

/* ---- Broadcast search ------------------------------------------------------------------- */

/* A camera's answer to the search probe, as the search callback receives it. A field past the
 * end of a short answer reads as zero; a zero byte always follows the received bytes. */
typedef struct SearchReply {
  char ip[16]; /* dotted text */
  char mask[16];
  char gateway[16];
  char dns1[16];
  char dns2[16];
  uint8_t mac[6];
  uint16_t http_port;
  char id[32];
  char name[80];
  char version[16];
  uint8_t reserved1[16];
  char user[32];
  char password[32];
  uint8_t reserved2;
  uint8_t dhcp; /* 1: DHCP, else a static address */
  uint8_t reserved3[22];
  char ddns_server[64];
  char ddns_text2[64];
  char ddns_id[32];
  char ddns_password[32];
} SearchReply;
ZELVIO_CHECK_SIZE(SearchReply, 512);

/* Once per answer, on the searcher's receive thread. */
typedef void (*SearchCallback)(SearchReply* reply, void* user);

/* Opens the process's searcher (one, shared by every caller and counted): 1 when it listens,
 * 0 when its socket could not be opened (a later call tries again). Each call, successful or
 * not, must be paired with one device_broadcast_unInitialization. */
ZELVIO_API int device_broadcast_Initialization(void);
/* Makes `callback` and `user` the searcher's pair and sends one probe; answers keep arriving
 * until the searcher closes. 1, or 0 when no searcher exists. */
ZELVIO_API int device_broadcast_search(SearchCallback callback, void* user);
/* Gives back one Initialization; only the last closes the searcher (the ones before it keep it
 * open and forget the search pair). Returns after a running search callback has returned
 * (unless called from inside one). Always 1. */
ZELVIO_API int device_broadcast_unInitialization(void);

/* ---- Devices ---------------------------------------------------------------------------- */

/* A camera's address and login; 260 bytes, passed by value. */
typedef struct DeviceInfo {
  char user[64];     /* UTF-8 */
  char password[64]; /* UTF-8 */
  char host[64];     /* dotted IPv4 address or host name */
  int32_t port;      /* the camera's HTTP port */
  char reserved[64]; /* zero */
} DeviceInfo;
ZELVIO_CHECK_SIZE(DeviceInfo, 260);

typedef void* DeviceHandle;

/* A whole media packet (32-byte header, then the payload); the result is not looked at. */
typedef int (*FrameCallback)(const uint8_t* packet, int length, void* user);
/* A device event (ZELVIO_EVENT_...). */
typedef void (*EventCallback)(int code, void* user);
/* A camera command's filled data block. */
typedef void (*GetParamCallback)(int code, void* block, int length, void* user);
/* A camera command's outcome: 0 confirmed, -1 otherwise (also when no connection to the camera
 * could be made). It carries no user value. */
typedef void (*SetParamCallback)(int code, int result);
/* One recorded file of a listing: its name, the first 8 characters of it, its size. */
typedef void (*RecordFileCallback)(const char* name, const char* name_head, int size, void* user);

/* Device events. */
enum {
  ZELVIO_EVENT_SILENCE = 0, /* no packet for too long; the stream is being reopened */
  ZELVIO_EVENT_AUTH_REFUSED = 1,
  ZELVIO_EVENT_MAX_CONNECTIONS = 2,
  ZELVIO_EVENT_REQUEST_ERROR = 3,
  ZELVIO_EVENT_VIDEO_LOSS = 4,
  ZELVIO_EVENT_MOTION_ALARM_BEGIN = 0x20,
  ZELVIO_EVENT_GPIO_ALARM_BEGIN = 0x21,
  ZELVIO_EVENT_MOTION_ALARM_END = 0x22,
  ZELVIO_EVENT_GPIO_ALARM_END = 0x23,
  ZELVIO_EVENT_REOPENED = 100,
  ZELVIO_EVENT_REOPEN_FAILED = 101
};

/* 1, no effect; calling them is optional. */
ZELVIO_API int device_net_work_init(void);
ZELVIO_API int device_net_work_deInit(void);
/* A device for the camera (the info is copied), or null. */
ZELVIO_API DeviceHandle device_net_work_createInstance(DeviceInfo info);
/* Stops the stream and frees the device: 1. A destroy from inside one of the device's own
 * callbacks finishes on a library thread once that callback has returned. */
ZELVIO_API int device_net_work_destroyInstance(DeviceHandle h);
/* Live video of stream `stream_id`, opened (and reopened after silence) in the background. */
ZELVIO_API int device_net_work_startStream(DeviceHandle h, int stream_id, FrameCallback callback,
                                           void* user);
ZELVIO_API int device_net_work_stopStream(DeviceHandle h);
/* 1 when the audio request was sent. */
ZELVIO_API int device_net_work_startAudio(DeviceHandle h, int stream_id, FrameCallback callback,
                                          void* user);
ZELVIO_API int device_net_work_stopAudio(DeviceHandle h);
ZELVIO_API int device_net_work_set_event_callback(DeviceHandle h, EventCallback callback,
                                                  void* user);
/* Talk needs no start or stop here: both answer 0. */
ZELVIO_API int device_net_work_startTalk(DeviceHandle h);
ZELVIO_API int device_net_work_stopTalk(DeviceHandle h);
/* Sends talk audio up the video connection; 0 for null data with a length or too much data. */
ZELVIO_API int device_net_work_sendTalkData(DeviceHandle h, const uint8_t* data, int length);

/* Camera commands are queued and sent one at a time on the device's command thread. */
ZELVIO_API int device_net_work_ptz(DeviceHandle h, int code);
ZELVIO_API int device_net_work_param_callback(DeviceHandle h, GetParamCallback get_callback,
                                              SetParamCallback set_callback, void* user);
/* `block` is one of the blocks below, `length` its size. */
ZELVIO_API int device_net_work_set_network(DeviceHandle h, int code, const void* block, int length);
ZELVIO_API int device_net_work_get_network(DeviceHandle h, int code);

/* ---- Recorded files --------------------------------------------------------------------- */

/* Lists the files recorded between the two local times, one callback per file. */
ZELVIO_API int device_record_file_search_list(DeviceHandle h, int start_year, int start_month,
                                              int start_day, int start_hour, int start_minute,
                                              int start_second, int end_year, int end_month,
                                              int end_day, int end_hour, int end_minute,
                                              int end_second, RecordFileCallback callback,
                                              void* user);
/* Plays a listed file from its start: its packets go to `callback`. 1 when the request was
 * sent; 0 for a null name. */
ZELVIO_API int device_record_file_start(DeviceHandle h, const char* file_name,
                                        FrameCallback callback, void* user);
ZELVIO_API int device_record_file_stop(DeviceHandle h);
/* Plays on from byte `offset`; 1 when the request was sent. */
ZELVIO_API int device_record_file_set_pos(DeviceHandle h, int offset);

/* ---- Camera commands and their blocks ----------------------------------------------------
 * Codes 0-7, 11, 25-29 and 90-95 are the camera's pan/tilt and other control codes for
 * device_net_work_ptz. */
enum {
  ZELVIO_CMD_SET_NETWORK = 0x2000,
  ZELVIO_CMD_GET_NETWORK = 0x2001,
  ZELVIO_CMD_SET_USERS = 0x2002,
  ZELVIO_CMD_GET_USERS = 0x2003,
  ZELVIO_CMD_SET_DDNS = 0x2004,
  ZELVIO_CMD_GET_DDNS = 0x2005,
  ZELVIO_CMD_SET_FTP = 0x2006,
  ZELVIO_CMD_GET_FTP = 0x2007,
  ZELVIO_CMD_SET_MAIL = 0x2008,
  ZELVIO_CMD_GET_MAIL = 0x2009,
  ZELVIO_CMD_SET_MISC = 0x2010,
  ZELVIO_CMD_GET_MISC = 0x2011,
  ZELVIO_CMD_SET_WIFI = 0x2012,
  ZELVIO_CMD_WIFI_SCAN = 0x2013,
  ZELVIO_CMD_REBOOT = 0x2700
};

typedef struct NetworkBlock { /* set 0x2000, get 0x2001 */
  char ip[64];
  char mask[64];
  char gateway[64];
  char dns1[64];
  char dns2[64];
  int32_t dhcp;
  int32_t port;
  int32_t reserved;
} NetworkBlock;
ZELVIO_CHECK_SIZE(NetworkBlock, 332);

typedef struct UsersBlock { /* set 0x2002, get 0x2003 */
  char user1[64];
  char pwd1[64];
  char user2[64];
  char pwd2[64];
  char user3[64];
  char pwd3[64];
} UsersBlock;
ZELVIO_CHECK_SIZE(UsersBlock, 384);

typedef struct DdnsBlock { /* set 0x2004, get 0x2005 */
  int32_t service;
  char user[64];
  char pwd[64];
  char host[64];
  char proxy_svr[64];
  int32_t mode;
  int32_t proxy_port;
} DdnsBlock;
ZELVIO_CHECK_SIZE(DdnsBlock, 268);

typedef struct FtpBlock { /* set 0x2006, get 0x2007 */
  char svr[64];
  char user[64];
  char pwd[64];
  char dir[128];
  int32_t port;
  int32_t mode;
  int32_t upload_interval;
} FtpBlock;
ZELVIO_CHECK_SIZE(FtpBlock, 332);

typedef struct MailBlock { /* set 0x2008, get 0x2009 */
  char svr[64];
  char user[64];
  char pwd[64];
  char sender[64];
  char receiver1[64];
  char receiver2[64];
  char receiver3[64];
  char receiver4[64];
  int32_t inet_ip; /* read only */
  int32_t port;
  int32_t ssl;
} MailBlock;
ZELVIO_CHECK_SIZE(MailBlock, 524);

typedef struct MiscBlock { /* set 0x2010, get 0x2011 */
  int32_t led_mode;
  int32_t ptz_center_onstart; /* read only */
  int32_t reserved;
  int32_t ptz_run_times;
  int32_t ptz_patrol_rate;
  int32_t ptz_patrol_up_rate;
  int32_t ptz_patrol_down_rate;
  int32_t ptz_patrol_left_rate;
  int32_t ptz_patrol_right_rate;
  int32_t ptz_disppreset;
  int32_t ptz_preset;
} MiscBlock;
ZELVIO_CHECK_SIZE(MiscBlock, 44);

/* Set 0x2012 only. It may be passed cut after key4_bits (684 bytes), without wpa_psk. */
typedef struct WifiBlock {
  int32_t enable;
  char ssid[128];
  int32_t reserved;
  int32_t mode;
  int32_t authtype;
  int32_t encrypt;
  int32_t keyformat;
  int32_t defkey;
  char key1[128];
  char key2[128];
  char key3[128];
  char key4[128];
  int32_t key1_bits;
  int32_t key2_bits;
  int32_t key3_bits;
  int32_t key4_bits;
  char wpa_psk[340];
} WifiBlock;
ZELVIO_CHECK_SIZE(WifiBlock, 1024);

typedef struct WifiScanRecord {
  char ssid[64];
  char mac[64];
  int32_t security;
  char dbm0[32];
  char dbm1[32];
  int32_t mode;
} WifiScanRecord;
ZELVIO_CHECK_SIZE(WifiScanRecord, 200);

#define ZELVIO_WIFI_SCAN_RECORDS 100
typedef struct WifiScanBlock { /* get 0x2013 */
  WifiScanRecord records[ZELVIO_WIFI_SCAN_RECORDS];
} WifiScanBlock;
ZELVIO_CHECK_SIZE(WifiScanBlock, 20000);

/* ---- Players ----------------------------------------------------------------------------
 * A player decodes the packets a host feeds it (from a FrameCallback above, for example) and
 * shows them in the host's X11 window. A player handle is valid from
 * _x_player_createPlayInstance until _x_player_destroyPlayInstance; every function given a null,
 * unknown or destroyed player handle answers 0 and does nothing else. A destroy that races
 * another call on the same player waits for nothing: the player is freed once that call is
 * done. */

typedef void* PlayerHandle;
typedef void* TalkHandle;

/* Recording settings, passed by value to _x_player_startlocalrecord; 784 bytes. */
typedef struct RecordParam {
  char path[512];         /* record root folder, UTF-8 */
  char name[256];         /* device name: the folder inside each day folder, UTF-8 */
  int32_t fileLen;        /* file size limit in MB (at least 100 is used) */
  int32_t timeLen;        /* file duration limit in minutes (at least 5 is used) */
  int32_t reservedSpace;  /* free disk space to keep, in MB (at least 200 is used) */
  int32_t cover;          /* 1: delete the oldest day folder when space runs short; 0: never */
} RecordParam;
ZELVIO_CHECK_SIZE(RecordParam, 784);

/* One line of on-screen text; 188 bytes, texts UTF-8. */
#pragma pack(push, 1)
typedef struct OsdItem {
  char faceName[24];  /* font face name */
  int32_t fontWidth;  /* character width (0 = the face's default) */
  int32_t fontHeight; /* character height (0 = a default height) */
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t reserved;
  int32_t rect[4]; /* left, top, right, bottom; used when `position` is not 10 to 14 */
  char text[128];
  int32_t showTime; /* 1: the local date and time follow the text */
  int32_t position; /* 10 top left, 11 top right, 12 bottom left, 13 bottom right, 14 centre */
} OsdItem;
#pragma pack(pop)
ZELVIO_CHECK_SIZE(OsdItem, 188);

/* 1, no effect: nothing needs starting. */
ZELVIO_API int _x_player_initPlayLib(void);
ZELVIO_API int _x_player_uninitPlayLib(void);
/* Type 0: an H.264 player; 1: an MJPEG player; null for any other type. */
ZELVIO_API PlayerHandle _x_player_createPlayInstance(int type);
/* Unregisters, stops and frees the player: 1; 0 when it was not registered. */
ZELVIO_API int _x_player_destroyPlayInstance(PlayerHandle h);

/* The player's operations; 1 when done, 0 when refused or not offered by the player's kind. */
ZELVIO_API int _x_player_startPlay(PlayerHandle h);
ZELVIO_API int _x_player_stopPlay(PlayerHandle h);
/* One packet as the device functions deliver it: 32-byte header, then the payload. */
ZELVIO_API int _x_player_inputNetFrame(PlayerHandle h, const uint8_t* packet, int length);
/* The packets waiting to be decoded (the MJPEG player gives 0). */
ZELVIO_API int _x_player_getListFrameNum(PlayerHandle h);
/* `window` is an X11 window id of the host (0: none); the host keeps it alive while the player
 * may draw into it. */
ZELVIO_API int _x_player_setPlayWnd(PlayerHandle h, uintptr_t window);
/* The window id last accepted by the player, or 0. */
ZELVIO_API uintptr_t _x_player_getPlayWnd(PlayerHandle h);
ZELVIO_API int _x_player_refreshLastPicture(PlayerHandle h);
ZELVIO_API int _x_player_openSound(PlayerHandle h);
ZELVIO_API int _x_player_closeSound(PlayerHandle h);
ZELVIO_API int _x_player_startlocalrecord(PlayerHandle h, RecordParam param);
ZELVIO_API int _x_player_stoplocalrecord(PlayerHandle h);
/* 1 while recording. */
ZELVIO_API int _x_player_getrecordstatus(PlayerHandle h);
/* Saves the next picture shown at `path` (UTF-8): a BMP file, or the JPEG as received from an
 * MJPEG camera. 1 once the file is written; 0 when not playing, when another snapshot is
 * pending, when no picture came within about 200 ms, or when the file could not be written.
 * Packets that are not JPEG pictures are not saved. */
ZELVIO_API int _x_player_capturePicture(PlayerHandle h, const char* path);
/* The next picture shown as a BMP in `buffer`, which holds 54 + 4 x width x height bytes for the
 * size _x_player_getPlayPicSize last gave for this player; 0, and the buffer untouched, when the
 * picture's size has changed since. */
ZELVIO_API int _x_player_capturePictureBuf(PlayerHandle h, uint8_t* buffer);
ZELVIO_API int _x_player_getPlayPicSize(PlayerHandle h, int* width, int* height);
/* Slots 0 to 15. */
ZELVIO_API int _x_player_setOsdString(PlayerHandle h, int index, const OsdItem* item);
ZELVIO_API int _x_player_removeOsdstring(PlayerHandle h, int index);
/* Cuts in picture pixels: left, right, top, bottom. */
ZELVIO_API int _x_player_adjustViewArea(PlayerHandle h, int left, int right, int top, int bottom);
/* 0 none, 1 mirror left-right, 2 mirror up-down, 3 both. */
ZELVIO_API int _x_player_setRenderEffect(PlayerHandle h, int code);
/* Non-zero: keep the picture's aspect ratio in the window. */
ZELVIO_API int _x_player_renderActualProportion(PlayerHandle h, int flag);

/* ---- Talk capture -------------------------------------------------------------------------
 * The first microphone, 8000 Hz mono, encoded as 256-byte IMA ADPCM blocks (64 ms each) ready
 * for device_net_work_sendTalkData. Unknown, null and destroyed talk handles answer 0. */

/* One ADPCM block, on the capture thread; the result is not looked at. */
typedef int (*TalkCallback)(const uint8_t* block, int length, void* user);

ZELVIO_API TalkHandle _x_player_createDualtalkInstance(void);
/* Stops a running capture and frees it: 1. No callback runs once it has returned (unless
 * called from inside that callback). */
ZELVIO_API int _x_player_destroyDualtalkInstance(TalkHandle h);
/* 1 when capturing (also when it already was); 0 without a microphone. */
ZELVIO_API int _x_player_StartDualTalk(TalkHandle h, TalkCallback callback, void* user);
ZELVIO_API int _x_player_StopDualTalk(TalkHandle h);

/* ---- Sound card levels ---------------------------------------------------------------------
 * On ALSA's default card: the speakers are its "Master" or "PCM" control, the microphone its
 * "Capture" or "Mic" control. Percents are held to 0..100. */

#define ZELVIO_E_FAIL ((int32_t)0x80004005u)

/* 0, or ZELVIO_E_FAIL when the card, the control or the setting fails. */
ZELVIO_API int _x_player_setPlayVolume(int percent);
/* The level in percent, or -1. */
ZELVIO_API int _x_player_getPlayVolume(void);
/* Flag not 0: mute. 0 or ZELVIO_E_FAIL. */
ZELVIO_API int _x_player_setMute(int flag);
/* 1 when muted; 0 when not, or when it cannot be read. */
ZELVIO_API int _x_player_getMute(void);
ZELVIO_API int _x_player_setMicPlayVolume(int percent);
ZELVIO_API int _x_player_getMicPlayVolume(void);
ZELVIO_API int _x_player_setMicMute(int flag);
ZELVIO_API int _x_player_getMicMute(void);

#ifdef __cplusplus
}
#endif

#endif /* ZELVIO_H */
