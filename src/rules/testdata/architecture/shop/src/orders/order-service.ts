import { Order } from "./order";
import { Invoice } from "../billing/invoice";

export class OrderService {
  private last: Order;
  place(order: Order): void {
    new Invoice().issue();
  }
}
