// The server's display mode ("-L"): the register on the console, and the
// end of the run when there is none.
#ifndef KRV_SERVER_USER_LISTING_H_
#define KRV_SERVER_USER_LISTING_H_

namespace krv {

// Shows the heading, every record and the closing line; without a register
// only says so and ends the run with 0.
void ShowUserRegister();

}  // namespace krv

#endif  // KRV_SERVER_USER_LISTING_H_
