// The picture makers of the decoder tests, built into this program too.
#include "picture/picmake.cpp"
