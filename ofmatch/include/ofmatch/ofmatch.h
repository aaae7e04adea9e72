#pragma once
// The orientation-field matcher library: plain functions over plain records,
// integer arithmetic only, C heap only, no dependency on the rest of the stack.
#include "ofmatch/blobs.h"
#include "ofmatch/composite.h"
#include "ofmatch/composite_blob.h"
#include "ofmatch/config.h"
#include "ofmatch/containers.h"
#include "ofmatch/coreangles.h"
#include "ofmatch/field.h"
#include "ofmatch/fixedpoint.h"
#include "ofmatch/image.h"
#include "ofmatch/landmarks.h"
#include "ofmatch/orientation.h"
#include "ofmatch/pose.h"
#include "ofmatch/results.h"
#include "ofmatch/status.h"
