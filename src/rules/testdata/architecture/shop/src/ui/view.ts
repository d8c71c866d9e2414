import { OrderService } from "../orders/order-service";

export function render(service: OrderService): string {
  return String(service);
}
