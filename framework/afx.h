// Everything the program takes from the framework.
#pragma once

#include "framework/cmd_target.h"
#include "framework/connection.h"
#include "framework/cstring.h"
#include "framework/dhtml_dialog.h"
#include "framework/dialog.h"
#include "framework/message_box.h"
#include "framework/message_map.h"
#include "framework/win_app.h"
#include "framework/wnd.h"
#include "platform/api.h"
