#include "app/Halvorn_U.h"
#include "framework/Application.h"

int main(int argc, char** argv) {
  framework::Application application(argc, argv);
  TForm1 Form1;
  Form1.show();
  return application.exec();
}
