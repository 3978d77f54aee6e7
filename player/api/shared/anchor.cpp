// The exported C functions of libzelvio.so. Their implementations live in the player_api
// library; this file only anchors the shared object. Exports are listed in zelvio.map.
