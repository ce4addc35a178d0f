// Message text: handlers of the message syntax keywords.
#pragma once
