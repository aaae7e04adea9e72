#pragma once
// The stack's own message boxes (the library shows a few, among them the
// one about another sensor server) shown through the program's prompts on
// the GUI thread, whichever thread of the stack asks.
namespace apps {

void installStackMessageBoxes();

}  // namespace apps
