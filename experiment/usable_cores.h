// How many cores this process may run on: the CPU affinity it was given
// (`taskset -c 0`, a Slurm allocation or a container's limit), where the
// system tells it, else the number the machine has. At least 1.
#pragma once

namespace allelon::experiment {

int UsableCores();

}  // namespace allelon::experiment
