/*
 * Defines the device interface's virtual destructor, so implementations are destroyed properly
 * through it.
 */
#include "platform/media/nodes/V4l2Device.h"

V4l2Device::~V4l2Device() = default;
