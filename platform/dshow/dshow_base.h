// Our media-graph base classes: include this one header to build a filter on them.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <evcode.h>
#include <control.h>

#include "platform/dshow/com_object.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/allocator.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/worker_thread.h"
#include "platform/dshow/output_queue.h"
#include "platform/dshow/filter_setup.h"
#include "platform/dshow/class_factory.h"
#include "platform/dshow/property_page.h"
#include "platform/dshow/source_seeking.h"
