// The runner's half of Gesture events: the input module's recogniser finds
// the instances under a finger and delivers its events through the functions
// registered here (object lists, dispatch passes, performing an event, the
// point test), since it sits below the runner.
#pragma once

// Registers the runner's dispatch services with the input module.
void GestureDispatch_Register();
