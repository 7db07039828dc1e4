#include "sim/Packet.h"
