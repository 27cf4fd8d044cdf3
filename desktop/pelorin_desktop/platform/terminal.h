#pragma once
// Whether a person sits at the terminal: standard input and standard output are both
// terminals. A run that needs the person's own word (a typed "yes") asks only through here.
// A program that drives a pseudo-terminal passes this test too; the window is the strong path.

namespace desktop {

bool person_at_terminal();

// Whether standard input is a terminal (a run by hand), so a read of it would wait for a person.
bool input_is_terminal();

}  // namespace desktop
