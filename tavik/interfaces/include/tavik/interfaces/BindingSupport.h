#pragma once

// What the generated bindings are built from; included by generated sources
// only.

#include "tavik/core/Delegate.h"
#include "tavik/core/Event.h"
#include "tavik/interfaces/InterfaceServer.h"
#include "tavik/msgbus/IMsgBus.h"
#include "tavik/msgbus/MessageHandler.h"
#include "tavik/msgbus/MessageHandlerCollection.h"
#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/msgbus/MsgBusMsgArgumentReader.h"
#include "tavik/msgbus/MsgBusObjectSelector.h"
#include "tavik/msgbus/MsgBusUtil.h"
#include "tavik/osa/Exception.h"
