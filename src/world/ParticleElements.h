// Gives the particle module its way onto the running room's layers.
#pragma once

void ParticleElements_Install();
