// InitCameraFunctions: the camera builtins (creating, destroying, moving and
// applying cameras, their scripts and matrices, the default camera) and the
// view builtins (the eight views of the running room: visibility, ports,
// surface and camera).
#pragma once

void InitCameraFunctions();
