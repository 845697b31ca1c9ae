#pragma once
// The program's five windows, created once in this order (the first is the main form) and
// destroyed together; tests use the pair to start every case from a fresh program.

void CreateAppForms();
void DestroyAppForms();
