/* The whole public interface. */
#ifndef QVN_PLATFORM_H
#define QVN_PLATFORM_H

#include "qvn_Types.h"
#include "qvn_Core.h"
#include "qvn_Enums.h"
#include "qvn_MessageType.h"
#include "qvn_KeyValuePair.h"
#include "qvn_ConfigOption.h"
#include "qvn_Message.h"
#include "qvn_Context.h"

#endif /* QVN_PLATFORM_H */
