/*
 * Hands control to JUCE, with TarnwellApplication as the running application.
 */
#include "standalone/TarnwellApplication.h"

START_JUCE_APPLICATION (TarnwellApplication)
