// The particle builtins: systems, types, emitters and the legacy screen
// effects, registered at the "Particle.." step in their fixed order.
#pragma once

void InitParticleFunctions();
