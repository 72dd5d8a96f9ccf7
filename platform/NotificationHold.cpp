/*
 * Ties BeginHold and EndHold to an object's lifetime, so that they pair.
 */
#include "platform/NotificationHold.h"

#include "platform/SocketNotifications.h"

namespace asyncsocket {

NotificationHold::NotificationHold() { detail::BeginHold(); }

NotificationHold::~NotificationHold() { detail::EndHold(); }

}  // namespace asyncsocket
