// The writers of the host modules' state, each defined in its module's file
// (the other modules' are in core/ModuleStates.h).
#pragma once
#include "host/StateFields.h"

void HostClock_WriteState(StateFields& out);
void HostCrash_WriteState(StateFields& out);
void HostDesktop_WriteState(StateFields& out);
void HostDialogForm_WriteState(StateFields& out);
void HostDialog_WriteState(StateFields& out);
void HostEvents_WriteState(StateFields& out);
void HostHttp_WriteState(StateFields& out);
void HostInput_WriteState(StateFields& out);
void HostJoystick_WriteState(StateFields& out);
void HostMachine_WriteState(StateFields& out);
void HostOutput_WriteState(StateFields& out);
void HostSocket_WriteState(StateFields& out);
void HostSystem_WriteState(StateFields& out);
void HostTls_WriteState(StateFields& out);
void HostVideo_WriteState(StateFields& out);
void HostWindow_WriteState(StateFields& out);
