/*
 * Gives the interface's one non-pure virtual function, its destructor, a single out-of-line
 * definition.
 */
#include "capture/CaptureNodeServices.h"

CaptureNodeServices::~CaptureNodeServices() = default;
