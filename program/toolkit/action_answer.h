#pragma once
// What an assistive program hears back when it asks a control to do
// something. The accessibility bridge answers DoAction True before it
// hands the request over, whatever is then decided; the program's answer
// is the decision (action_requests.h): False for an action the control
// does not have and for a request refused. Set as the program is loaded,
// before the toolkit starts the bridge; a bridge laid out otherwise than
// expected keeps its own answer.

// Whether the program answers (tests).
bool answers_assistive_requests();
